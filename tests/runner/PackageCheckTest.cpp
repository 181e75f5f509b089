// The package's check value: the same for the same resources in any order, and moved by
// any change a damaged download makes to them (a bit, a name, a size, a lost resource).
// Its resource reads back as written, and nothing else reads as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "codec/common/CRC32.h"
#include "runner/package/PackageCheck.h"

namespace {

// A small package: HEADER, its form and two payloads, the bytes kept here.
struct TPackage {
  // The order matters: Resources() pairs each element with the type and name at the same index, so
  // 0 is HEADER, 1 FORM, 2 A and 3 B. The hand-built frames and the change cases below use these
  // positions too.
  std::vector<std::vector<uint8_t>> Bytes = {
      {'s', 'e', 't', 'u', 'p', '.', 'e', 'x', 'e', '\r', '\n', 'A', '=', 'a', '\r', '\n', 'B', '=', 'b', '\r', '\n'},
      {'t', 'r', 'e', 'e', '=', '1', '\r', '\n'},
      {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81, 0xF9, 0x46, 0x29},
      {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81, 0xF9, 0x46, 0x28, 0x00},
  };
  // Each entry points into Bytes without copying, so the list is valid only while this package
  // lives and its vectors are not resized. A byte changed in place shows through the pointers.
  std::vector<TCheckedResource> Resources() const {
    const std::u16string types[] = {RcDataTypeKey, PackageFormTypeKey, RcDataTypeKey, RcDataTypeKey};
    const std::u16string names[] = {u"HEADER", u"FORM", u"A", u"B"};
    std::vector<TCheckedResource> resources;
    for (size_t i = 0; i < Bytes.size(); ++i) resources.push_back({types[i], names[i], Bytes[i].data(), Bytes[i].size()});
    return resources;
  }
};

TEST(PackageCheck, TheValueIsTheSameInAnyOrder) {
  const TPackage package;
  std::vector<TCheckedResource> resources = package.Resources();
  const uint32_t value = PackageCheckValue(resources);
  // next_permutation stops after the last order in sequence, so it reaches all of them only from
  // the sorted one. The names are distinct, which gives 4! = 24 orders; both calls must compare
  // the same way.
  std::sort(resources.begin(), resources.end(),
            [](const TCheckedResource &a, const TCheckedResource &b) { return a.Name < b.Name; });
  do {
    EXPECT_EQ(PackageCheckValue(resources), value);
  } while (std::next_permutation(resources.begin(), resources.end(),
                                 [](const TCheckedResource &a, const TCheckedResource &b) { return a.Name < b.Name; }));
}

TEST(PackageCheck, TheValueIsTheCrcOverTheFramesInKeyOrder) {
  // Built by hand: "#10" sorts before "VESTREL", and within it A, B, HEADER.
  const TPackage package;
  std::vector<uint8_t> message;
  const auto key = [&](const std::u16string &text) {
    // A key is its length in UTF-16 units as four bytes, low byte first, then the units, also low
    // byte first: "#10" becomes 03 00 00 00 23 00 31 00 30 00.
    for (int i = 0; i < 4; ++i) message.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
    for (char16_t unit : text) message.insert(message.end(), {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)});
  };
  const std::pair<const char16_t *, const char16_t *> order[] = {
      {u"#10", u"A"}, {u"#10", u"B"}, {u"#10", u"HEADER"}, {u"VESTREL", u"FORM"}};
  // Where each key of the order above has its content in Bytes: A is 2, B is 3, HEADER is 0, FORM
  // is 1.
  const size_t index[] = {2, 3, 0, 1};
  for (size_t i = 0; i < 4; ++i) {
    key(order[i].first);
    key(order[i].second);
    const std::vector<uint8_t> &bytes = package.Bytes[index[i]];
    // The size takes eight bytes, low byte first. It is widened before the shift because shifting
    // a 32-bit size_t by up to 56 would be undefined.
    for (int b = 0; b < 8; ++b) message.push_back(static_cast<uint8_t>(uint64_t{bytes.size()} >> (8 * b)));
    message.insert(message.end(), bytes.begin(), bytes.end());
  }
  // Resources() lists HEADER first, not in key order, so the values agree only if
  // PackageCheckValue does the ordering itself.
  EXPECT_EQ(PackageCheckValue(package.Resources()),
            CrcUpdate(message.data(), static_cast<int32_t>(message.size()), 0xFFFFFFFFu));
}

TEST(PackageCheck, EveryFlippedBitOfEveryResourceChangesTheValue) {
  TPackage package;
  const uint32_t value = PackageCheckValue(package.Resources());
  for (std::vector<uint8_t> &bytes : package.Bytes)
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
      // Bit 13, for example, is byte 1 with mask 1 << 5 = 0x20.
      bytes[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
      EXPECT_NE(PackageCheckValue(package.Resources()), value) << bit;
      // The same XOR again restores the byte, so each round differs from the original by a single
      // bit.
      bytes[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
    }
}

TEST(PackageCheck, ANameASizeOrAResourceLostChangesTheValue) {
  const TPackage package;
  const uint32_t value = PackageCheckValue(package.Resources());
  const struct {
    const char *name;
    void (*change)(std::vector<TCheckedResource> &);
  } cases[] = {
      {"a payload renamed", [](std::vector<TCheckedResource> &r) { r[2].Name = u"C"; }},
      {"HEADER renamed", [](std::vector<TCheckedResource> &r) { r[0].Name = u"HEADEQ"; }},
      {"a payload of another type", [](std::vector<TCheckedResource> &r) { r[2].Type = u"#11"; }},
      {"the form as a payload", [](std::vector<TCheckedResource> &r) { r[1].Type = RcDataTypeKey; }},
      {"a payload removed", [](std::vector<TCheckedResource> &r) { r.erase(r.begin() + 3); }},
      {"the form removed", [](std::vector<TCheckedResource> &r) { r.erase(r.begin() + 1); }},
      {"a payload cut by a byte", [](std::vector<TCheckedResource> &r) { --r[3].Size; }},
      {"a byte moved from one payload to the next", [](std::vector<TCheckedResource> &r) {
         // The two payloads end to end in one buffer, the border a byte later.
         static std::vector<uint8_t> joined;
         // The buffer is static because the resources still point into it after the lambda
         // returns, and a lambda converted to a plain function pointer cannot capture one.
         joined.assign(r[2].Data, r[2].Data + r[2].Size);
         joined.insert(joined.end(), r[3].Data, r[3].Data + r[3].Size);
         r[2].Data = joined.data();
         // The size must grow before the next line uses it: A goes from 10 to 11 bytes, so B
         // starts at offset 11 and keeps 10 of its 11.
         ++r[2].Size;
         r[3].Data = joined.data() + r[2].Size;
         --r[3].Size;
       }},
      {"a payload named twice", [](std::vector<TCheckedResource> &r) { r.push_back(r[2]); }},
  };
  for (const auto &c : cases) {
    // Each case starts from a fresh list; the changes touch only its entries, never the package's
    // bytes.
    std::vector<TCheckedResource> resources = package.Resources();
    c.change(resources);
    EXPECT_NE(PackageCheckValue(resources), value) << c.name;
  }
}

TEST(PackageCheck, TheResourceReadsBackAndNothingElseDoes) {
  for (uint32_t value : {0u, 0x12345678u, 0xFFFFFFFFu}) {
    const std::vector<uint8_t> bytes = FormatPackageCheck(value);
    ASSERT_EQ(bytes.size(), PackageCheckBytes);
    // Starting from the complement makes a parse that returns true without storing a value fail
    // the next check.
    uint32_t read = ~value;
    EXPECT_TRUE(ParsePackageCheck(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read, value);
  }
  const std::vector<uint8_t> good = FormatPackageCheck(0xCAFEF00Du);
  EXPECT_EQ(good, (std::vector<uint8_t>{'V', 'C', 'H', 'K', 1, 0, 0, 0, 0x0D, 0xF0, 0xFE, 0xCA}));
  uint32_t read = 0;
  // The range stops at the first eight bytes, since a flip in the last four only yields another
  // value that reads back.
  for (size_t bit = 0; bit < 64; ++bit) {  // magic and version
    std::vector<uint8_t> bad = good;
    bad[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
    EXPECT_FALSE(ParsePackageCheck(bad.data(), bad.size(), read)) << bit;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(ParsePackageCheck(longer.data(), longer.size(), read));
  EXPECT_FALSE(ParsePackageCheck(good.data(), good.size() - 1, read));
  EXPECT_FALSE(ParsePackageCheck(nullptr, 0, read));
}

TEST(PackageCheck, IdKeysAreTheirDecimalDigits) {
  EXPECT_EQ(ResourceIdKey(10), RcDataTypeKey);
  EXPECT_EQ(ResourceIdKey(0), u"#0");
  EXPECT_EQ(ResourceIdKey(65535), u"#65535");
}

}  // namespace
