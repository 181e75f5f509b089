#include "runner/package/PackageCheck.h"

#include <algorithm>
#include <cstring>

#include "codec/common/CRC32.h"

namespace {

// The two spellings of the form's type stay one name.
constexpr bool SameKey(const char *a, const char16_t *b) {
  for (; *a != '\0' || *b != u'\0'; ++a, ++b)
    if (static_cast<char16_t>(*a) != *b) return false;
  return true;
}
static_assert(SameKey(PackageFormType, PackageFormTypeKey), "the form's type has one name");

constexpr char kMagic[4] = {'V', 'C', 'H', 'K'};

void PutLittle(std::vector<uint8_t> &out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetLittle32(const uint8_t *data) {
  return data[0] | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

void PutKey(std::vector<uint8_t> &frame, const std::u16string &key) {
  PutLittle(frame, key.size(), 4);
  for (char16_t unit : key) PutLittle(frame, unit, 2);
}

}  // namespace

uint32_t PackageCheckValue(std::vector<TCheckedResource> resources) {
  std::sort(resources.begin(), resources.end(), [](const TCheckedResource &a, const TCheckedResource &b) {
    return a.Type != b.Type ? a.Type < b.Type : a.Name < b.Name;
  });
  uint32_t crc = 0xFFFFFFFFu;
  std::vector<uint8_t> frame;
  for (const TCheckedResource &resource : resources) {
    frame.clear();
    PutKey(frame, resource.Type);
    PutKey(frame, resource.Name);
    PutLittle(frame, resource.Size, 8);
    crc = CrcUpdateFast(frame.data(), frame.size(), crc);
    crc = CrcUpdateFast(resource.Data, static_cast<size_t>(resource.Size), crc);
  }
  return crc;
}

std::vector<uint8_t> FormatPackageCheck(uint32_t value) {
  std::vector<uint8_t> bytes(kMagic, kMagic + sizeof(kMagic));
  PutLittle(bytes, PackageCheckVersion, 4);
  PutLittle(bytes, value, 4);
  return bytes;
}

bool ParsePackageCheck(const uint8_t *data, size_t size, uint32_t &value) {
  if (data == nullptr || size != PackageCheckBytes || std::memcmp(data, kMagic, sizeof(kMagic)) != 0 ||
      GetLittle32(data + 4) != PackageCheckVersion)
    return false;
  value = GetLittle32(data + 8);
  return true;
}

std::u16string ResourceIdKey(uint16_t id) {
  std::u16string key;
  do {
    key.insert(key.begin(), static_cast<char16_t>(u'0' + id % 10));
    id /= 10;
  } while (id != 0);
  return u"#" + key;
}
