// TPEImage: parsing and rebuilding of a PE image's resource section. See PEImage.h.
#include "tools/pe/PEImage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "rtl/SysUtils.h"
#include "runner/package/Manifest.h"

namespace {

// Offsets inside the headers, counted from the start of each header.
constexpr size_t kDosLfanew = 0x3C;
constexpr size_t kFileNumberOfSections = 2;
constexpr size_t kFileSymbolTable = 8;
constexpr size_t kFileSizeOfOptionalHeader = 16;
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
constexpr size_t kOptNumberOfRvaAndSizes32 = 92, kOptDataDirectory32 = 96;
constexpr size_t kOptNumberOfRvaAndSizes64 = 108, kOptDataDirectory64 = 112;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kMaxSections = 96;  // the loader's own limit
constexpr uint32_t kDirResource = 2, kDirSecurity = 4, kDirBaseReloc = 5;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kResDirHeaderSize = 16, kResDirEntrySize = 8, kResDataEntrySize = 16;
// The most entries one directory may hold: what LayOutResources writes back.
constexpr uint32_t kMaxDirectoryEntries = 0xFFFF;
// Resource data starts on 8-byte boundaries, as resource compilers lay it out.
constexpr uint32_t kResDataAlignment = 8;
constexpr uint32_t kScnInitializedDataRead = 0x40000040u;

static_assert(kOptDataDirectory32 == kOptNumberOfRvaAndSizes32 + 4, "PE32 layout");
static_assert(kOptDataDirectory64 == kOptNumberOfRvaAndSizes64 + 4, "PE32+ layout");

uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
uint64_t AlignUp(uint64_t x, uint32_t alignment) { return (x + alignment - 1) / alignment * alignment; }
bool IsPowerOfTwo(uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }
char16_t Upper(char16_t c) { return c < 0x80 ? static_cast<char16_t>(UpCaseAscii(static_cast<char>(c))) : c; }

}  // namespace

TResourceKey TResourceKey::FromName(const std::string &name) {
  TResourceKey key;
  key.IsName = true;
  std::u32string chars;
  if (!DecodeUtf8(name, chars)) {
    for (unsigned char c : name) key.Name.push_back(Upper(c));
    return key;
  }
  for (char32_t c : chars) {
    c = UpperCaseLetter(c);
    if (c < 0x10000) {
      key.Name.push_back(static_cast<char16_t>(c));
    } else {
      key.Name.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      key.Name.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return key;
}

std::string TResourceKey::ToString() const {
  if (!IsName) return "#" + std::to_string(Id);
  std::string s;
  for (size_t i = 0; i < Name.size(); ++i) {
    char32_t c = Name[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Name.size() && Name[i + 1] >= 0xDC00 && Name[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (Name[++i] - 0xDC00);
    else if ((c >= 0xD800 && c < 0xE000) || c < 0x20 || (c >= 0x7F && c < 0xA0))
      c = '?';  // half a pair, or a control character a terminal would obey
    AppendUtf8(s, c);
  }
  return s;
}

bool operator<(const TResourceKey &a, const TResourceKey &b) {
  if (a.IsName != b.IsName) return a.IsName;
  if (!a.IsName) return a.Id < b.Id;
  const size_t n = std::min(a.Name.size(), b.Name.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Upper(a.Name[i]), y = Upper(b.Name[i]);
    if (x != y) return x < y;
  }
  if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
  return a.Name < b.Name;  // names that differ in case only: any fixed order
}

bool operator==(const TResourceKey &a, const TResourceKey &b) {
  return a.IsName == b.IsName && a.Id == b.Id && a.Name == b.Name;
}

TPEImage::TPEImage(std::vector<uint8_t> file, bool ReadResourceBytes)
    : file_(std::move(file)), readBytes_(ReadResourceBytes) {
  ParseHeaders();
  ParseResources();
}

void TPEImage::ParseHeaders() {
  const uint64_t size = file_.size();
  const uint8_t *f = file_.data();
  if (size < 0x40 || f[0] != 'M' || f[1] != 'Z') throw EPEFormatError("not an executable (no MZ header)");
  peOffset_ = Get32(f + kDosLfanew);
  // Sums of file offsets in 64 bits: no wrap-around on 32-bit hosts.
  if (uint64_t{peOffset_} + 4 + kFileHeaderSize > size)
    throw EPEFormatError("PE header offset past the end of the file");
  if (std::memcmp(f + peOffset_, "PE\0\0", 4) != 0) throw EPEFormatError("no PE signature");
  const uint8_t *fh = f + peOffset_ + 4;
  const uint32_t numSections = Get16(fh + kFileNumberOfSections);
  const uint32_t sizeOfOptional = Get16(fh + kFileSizeOfOptionalHeader);
  optOffset_ = peOffset_ + 4 + kFileHeaderSize;
  if (uint64_t{optOffset_} + sizeOfOptional > size || sizeOfOptional < 2)
    throw EPEFormatError("optional header past the end of the file");
  const uint8_t *opt = f + optOffset_;
  const uint16_t magic = Get16(opt);
  if (magic != 0x10B && magic != 0x20B) throw EPEFormatError(Format("unknown optional header magic %04X", magic));
  is64_ = magic == 0x20B;
  const size_t numDirsAt = is64_ ? kOptNumberOfRvaAndSizes64 : kOptNumberOfRvaAndSizes32;
  const size_t dirAt = is64_ ? kOptDataDirectory64 : kOptDataDirectory32;
  if (sizeOfOptional < dirAt) throw EPEFormatError("optional header too short");
  numDirs_ = Get32(opt + numDirsAt);
  if (numDirs_ > (sizeOfOptional - dirAt) / 8) throw EPEFormatError("data directories past the optional header");
  if (numDirs_ <= kDirResource) throw EPEFormatError("optional header has no resource directory");
  dirOffset_ = optOffset_ + dirAt;
  sectionAlignment_ = Get32(opt + kOptSectionAlignment);
  fileAlignment_ = Get32(opt + kOptFileAlignment);
  sizeOfHeaders_ = Get32(opt + kOptSizeOfHeaders);
  if (!IsPowerOfTwo(fileAlignment_) || fileAlignment_ > 0x10000 || !IsPowerOfTwo(sectionAlignment_) ||
      sectionAlignment_ < fileAlignment_)
    throw EPEFormatError("bad section or file alignment");

  if (sizeOfHeaders_ > size) throw EPEFormatError("headers past the end of the file");
  sectionTableOffset_ = optOffset_ + sizeOfOptional;
  if (numSections == 0 || numSections > kMaxSections)
    throw EPEFormatError(Format("bad number of sections (%u)", numSections));
  if (sectionTableOffset_ + uint64_t{numSections} * kSectionHeaderSize > size)
    throw EPEFormatError("section table past the end of the file");
  for (uint32_t i = 0; i < numSections; ++i) {
    const size_t at = sectionTableOffset_ + i * kSectionHeaderSize;
    TSection s;
    std::memcpy(s.Name, f + at, 8);
    s.VirtualSize = Get32(f + at + 8);
    s.VirtualAddress = Get32(f + at + 12);
    s.SizeOfRawData = Get32(f + at + 16);
    s.PointerToRawData = Get32(f + at + 20);
    s.Characteristics = Get32(f + at + 36);
    s.HeaderOffset = at;
    if (s.SizeOfRawData != 0 && uint64_t{s.PointerToRawData} + s.SizeOfRawData > size)
      throw EPEFormatError(Format("section %.8s: data past the end of the file", s.Name));
    // The headers occupy the image's first bytes; RVA 0 in a data directory means "none".
    if (s.VirtualAddress < sizeOfHeaders_ || sizeOfHeaders_ == 0)
      throw EPEFormatError(Format("section %.8s overlaps the headers", s.Name));
    // The loader maps sections in ascending order without overlap; so does every lookup here.
    if (!sections_.empty()) {
      const TSection &p = sections_.back();
      const uint64_t previousEnd = uint64_t{p.VirtualAddress} + (p.VirtualSize != 0 ? p.VirtualSize : p.SizeOfRawData);
      if (s.VirtualAddress < AlignUp(previousEnd, sectionAlignment_))
        throw EPEFormatError(Format("section %.8s overlaps the one before it", s.Name));
    }
    sections_.push_back(s);
  }

  const uint8_t *dirs = f + dirOffset_;
  resourceRva_ = Get32(dirs + 8 * kDirResource);
  resourceSize_ = Get32(dirs + 8 * kDirResource + 4);
  if (numDirs_ > kDirSecurity) {
    securityOffset_ = Get32(dirs + 8 * kDirSecurity);
    securitySize_ = Get32(dirs + 8 * kDirSecurity + 4);
    if (securitySize_ != 0 && uint64_t{securityOffset_} + securitySize_ > size)
      throw EPEFormatError("certificate table past the end of the file");
  }
}

const uint8_t *TPEImage::Span(uint32_t rva, uint32_t size, const char *what) const {
  for (const TSection &s : sections_) {
    // Only the file-backed part holds bytes; raw data beyond VirtualSize is not mapped.
    const uint32_t backed = s.VirtualSize != 0 ? std::min(s.VirtualSize, s.SizeOfRawData) : s.SizeOfRawData;
    if (rva >= s.VirtualAddress && uint64_t{rva} + size <= uint64_t{s.VirtualAddress} + backed)
      return file_.data() + s.PointerToRawData + (rva - s.VirtualAddress);
  }
  throw EPEFormatError(Format("%s at RVA %08X (%u bytes) lies outside the file's sections", what, rva, size));
}

void TPEImage::ParseResources() {
  if (resourceRva_ == 0 || resourceSize_ == 0) return;
  TWalk walk;
  ReadDirectory(0, 0, walk);
  visited_.clear();
  spans_.clear();
}

TResourceKey TPEImage::ReadKey(uint32_t nameField) {
  if (!(nameField & kHighBit)) {
    if (nameField > 0xFFFF) throw EPEFormatError(Format("resource id %08X out of range", nameField));
    return TResourceKey::FromId(static_cast<uint16_t>(nameField));
  }
  const uint32_t at = ResourceRva(nameField & ~kHighBit);
  const uint16_t length = Get16(Span(at, 2, "resource name"));
  const uint8_t *units = Span(at + 2, 2u * length, "resource name");
  nameTotal_ += length;
  if (2 * nameTotal_ > file_.size())
    throw EPEFormatError("resource names take more bytes than the file has (entries share them)");
  TResourceKey key;
  key.IsName = true;
  for (uint16_t i = 0; i < length; ++i) key.Name.push_back(static_cast<char16_t>(Get16(units + 2 * i)));
  return key;
}

uint32_t TPEImage::ResourceRva(uint32_t offset) const {
  if (uint64_t{resourceRva_} + offset > 0xFFFFFFF0u) throw EPEFormatError("resource offset out of range");
  return resourceRva_ + offset;
}

// Walks one directory of the three levels (type, name, language). Every directory may be
// reached once only, so shared or looping subdirectories are refused; the entries, the
// names and the data read may not take more bytes than the file has, which directories
// that overlap (a square number of entries from a small file) or names shared by many
// entries would. So the work stays bounded by the size of the file.
void TPEImage::ReadDirectory(uint32_t offset, int level, TWalk &walk) {
  if (!visited_.insert(offset).second) throw EPEFormatError("resource directory loops or is shared");
  const uint32_t at = ResourceRva(offset);
  const uint8_t *header = Span(at, kResDirHeaderSize, "resource directory");
  const uint32_t count = uint32_t{Get16(header + 12)} + Get16(header + 14);
  const uint8_t *entries = Span(at + kResDirHeaderSize, count * kResDirEntrySize, "resource directory");
  if (count > kMaxDirectoryEntries) throw EPEFormatError("more than 65535 entries in one resource directory");
  entryTotal_ += count;
  if (entryTotal_ * kResDirEntrySize > file_.size())
    throw EPEFormatError("resource directories list more entries than the file has room for (they overlap)");
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = entries + i * kResDirEntrySize;
    TResourceKey key = ReadKey(Get32(e));
    const uint32_t target = Get32(e + 4);
    if (target & kHighBit) {
      if (level == 2) throw EPEFormatError("resource directory nested deeper than three levels");
      walk.Path[level] = std::move(key);
      if (level == 0) walk.Names = nullptr;
      walk.Langs = nullptr;
      ReadDirectory(target & ~kHighBit, level + 1, walk);
      continue;
    }
    if (level != 2) throw EPEFormatError(Format("resource data at level %d of the resource directory", level + 1));
    const uint8_t *entry = Span(ResourceRva(target), kResDataEntrySize, "resource data entry");
    const uint32_t dataRva = Get32(entry), dataSize = Get32(entry + 4);
    TResourceData data;
    data.CodePage = Get32(entry + 8);
    data.Size = dataSize;
    // The very bytes of an earlier entry (a file stored once for several names): shared,
    // not copied or counted again. Any other overlap counts in full.
    TResourceData *same = nullptr;
    if (dataSize != 0) {
      const auto seen = spans_.find({dataRva, dataSize});
      if (seen != spans_.end()) {
        same = seen->second;
        if (readBytes_) {
          if (!same->Shared) same->Shared = std::make_shared<const std::vector<uint8_t>>(std::move(same->Bytes));
          same->Bytes.clear();
          data.Shared = same->Shared;
        }
      } else {
        const uint8_t *bytes = Span(dataRva, dataSize, "resource data");
        dataTotal_ += dataSize;
        if (dataTotal_ > file_.size()) throw EPEFormatError("resource data entries overlap");
        if (readBytes_) data.Bytes.assign(bytes, bytes + dataSize);
      }
    }
    if (walk.Langs == nullptr) {
      if (walk.Names == nullptr) walk.Names = &resources_[walk.Path[0]];
      walk.Langs = &(*walk.Names)[walk.Path[1]];
    }
    const auto added = walk.Langs->emplace(std::move(key), std::move(data));
    if (!added.second)
      throw EPEFormatError(
          Format("resource %s/%s listed twice", walk.Path[0].ToString().c_str(), walk.Path[1].ToString().c_str()));
    if (dataSize != 0 && same == nullptr) spans_.emplace(std::make_pair(dataRva, dataSize), &added.first->second);
  }
}

void TPEImage::SetResource(const TResourceKey &type, const TResourceKey &name, std::vector<uint8_t> bytes) {
  TResourceData data;
  data.Size = bytes.size();
  data.Bytes = std::move(bytes);
  PutResource(type, name, std::move(data));
}

void TPEImage::SetResource(const TResourceKey &type, const TResourceKey &name, uint16_t language,
                           std::vector<uint8_t> bytes) {
  TResourceData data;
  data.Size = bytes.size();
  data.Bytes = std::move(bytes);
  resources_[type][name][TResourceKey::FromId(language)] = std::move(data);
}

void TPEImage::SetSharedResource(const TResourceKey &type, const TResourceKey &name,
                                 std::shared_ptr<const std::vector<uint8_t>> shared) {
  TResourceData data;
  data.Size = shared->size();
  data.Shared = std::move(shared);
  PutResource(type, name, std::move(data));
}

void TPEImage::PutResource(const TResourceKey &type, const TResourceKey &name, TResourceData data) {
  // The directory stores a name's length in 16 bits.
  if (type.Name.size() > 0xFFFF || name.Name.size() > 0xFFFF) throw EPEFormatError("resource name too long");
  TResourceNames &names = resources_[type];
  // Drop every spelling of the name: the loader would find only one of them. Spellings
  // sort next to each other, the upper-case one first.
  TResourceKey upper = name;
  for (char16_t &c : upper.Name) c = Upper(c);
  for (auto it = names.lower_bound(upper); it != names.end() && it->first.IsName == name.IsName &&
                                           it->first.Id == name.Id && it->first.Name.size() == name.Name.size() &&
                                           std::equal(upper.Name.begin(), upper.Name.end(), it->first.Name.begin(),
                                                      [](char16_t a, char16_t b) { return a == Upper(b); });)
    it = names.erase(it);
  names[name][TResourceKey::FromId(LANG_NEUTRAL_ID)] = std::move(data);
}

const TResourceData *TPEImage::FindResource(const TResourceKey &type, const std::string &name) const {
  auto t = resources_.find(type);
  if (t == resources_.end()) return nullptr;
  // Spellings of one name sort next to each other, the upper-case one first.
  const TResourceKey wanted = TResourceKey::FromName(name);
  for (auto n = t->second.lower_bound(wanted); n != t->second.end() && n->first.IsName; ++n) {
    if (n->first.Name.size() != wanted.Name.size() ||
        !std::equal(wanted.Name.begin(), wanted.Name.end(), n->first.Name.begin(),
                    [](char16_t a, char16_t b) { return Upper(a) == Upper(b); }))
      break;
    if (!n->second.empty()) return &n->second.begin()->second;
  }
  return nullptr;
}

bool TPEImage::RemoveResource(const TResourceKey &type, const std::string &name) {
  auto t = resources_.find(type);
  if (t == resources_.end()) return false;
  const TResourceKey wanted = TResourceKey::FromName(name);
  bool removed = false;
  for (auto n = t->second.lower_bound(wanted); n != t->second.end() && n->first.IsName;) {
    if (n->first.Name.size() != wanted.Name.size() ||
        !std::equal(wanted.Name.begin(), wanted.Name.end(), n->first.Name.begin(),
                    [](char16_t a, char16_t b) { return Upper(a) == Upper(b); }))
      break;
    n = t->second.erase(n);
    removed = true;
  }
  if (t->second.empty()) resources_.erase(t);
  return removed;
}

uint32_t TPEImage::StoredCheckSum() const { return Get32(file_.data() + optOffset_ + kOptCheckSum); }

uint32_t TPEImage::ComputedCheckSum() const { return CheckSum(file_, optOffset_ + kOptCheckSum); }

void TPEImage::StripSignature() {
  if (securitySize_ == 0) return;
  uint64_t sectionsEnd = 0;
  for (const TSection &s : sections_)
    sectionsEnd = std::max<uint64_t>(sectionsEnd, uint64_t{s.PointerToRawData} + s.SizeOfRawData);
  // The certificate table is not mapped and sits behind everything else; when it does not,
  // only its directory entry goes.
  if (uint64_t{securityOffset_} + securitySize_ == file_.size() && securityOffset_ >= sectionsEnd)
    file_.resize(securityOffset_);
  Put32(file_, dirOffset_ + 8 * kDirSecurity, 0);
  Put32(file_, dirOffset_ + 8 * kDirSecurity + 4, 0);
  securityOffset_ = securitySize_ = 0;
}

// Lays the tree out as resource compilers do: every directory (breadth first), then the
// data entries, then the names, then the data, each blob on an 8-byte boundary; shared
// bytes are one blob, placed where their first holder's go. The section up to the data is
// built here; the data are only placed, for the caller to copy.
TPEImage::TResourceLayout TPEImage::LayOutResources(uint32_t sectionRva) {
  size_t dirBytes = kResDirHeaderSize + kResDirEntrySize * resources_.size();
  size_t leaves = 0, nameBytes = 0, dataBytes = 0;
  auto countName = [&](const TResourceKey &k) {
    if (k.IsName) nameBytes += 2 + 2 * k.Name.size();
  };
  std::set<const std::vector<uint8_t> *> counted;  // shared blobs
  for (const auto &t : resources_) {
    countName(t.first);
    dirBytes += kResDirHeaderSize + kResDirEntrySize * t.second.size();
    for (const auto &n : t.second) {
      countName(n.first);
      dirBytes += kResDirHeaderSize + kResDirEntrySize * n.second.size();
      for (const auto &l : n.second) {
        countName(l.first);
        ++leaves;
        if (!l.second.Shared || counted.insert(l.second.Shared.get()).second)
          dataBytes = AlignUp(dataBytes, kResDataAlignment) + l.second.Contents().size();
      }
    }
  }
  const size_t entriesAt = dirBytes, namesAt = entriesAt + kResDataEntrySize * leaves;
  const size_t dataAt = AlignUp(namesAt + nameBytes, kResDataAlignment);
  const uint64_t total = dataAt + dataBytes;
  if (uint64_t{sectionRva} + total > 0xFFFFFFF0u) throw EPEFormatError("resources too large for an image");
  TResourceLayout layout;
  layout.Size = total;
  std::vector<uint8_t> &out = layout.Head;
  out.assign(dataAt, 0);

  size_t dirCursor = 0, entryCursor = entriesAt, nameCursor = namesAt, dataCursor = dataAt;
  auto keyField = [&](const TResourceKey &k) -> uint32_t {
    if (!k.IsName) return k.Id;
    const uint32_t at = static_cast<uint32_t>(nameCursor);
    Put16(out, nameCursor, static_cast<uint16_t>(k.Name.size()));
    for (char16_t c : k.Name) Put16(out, nameCursor += 2, c);
    nameCursor += 2;
    return kHighBit | at;
  };
  // Writes a directory header for the keys of map m at dirCursor; returns where its
  // entries start.
  auto writeDir = [&](const auto &m) -> size_t {
    if (m.size() > kMaxDirectoryEntries) throw EPEFormatError("more than 65535 entries in one resource directory");
    const size_t at = dirCursor;
    const auto named = std::count_if(m.begin(), m.end(), [](const auto &kv) { return kv.first.IsName; });
    Put16(out, at + 12, static_cast<uint16_t>(named));
    Put16(out, at + 14, static_cast<uint16_t>(m.size() - named));
    dirCursor += kResDirHeaderSize + kResDirEntrySize * m.size();
    return at + kResDirHeaderSize;
  };

  // Level 1; the subdirectories follow in the order they are listed.
  size_t e = writeDir(resources_);
  size_t next = dirCursor;
  for (const auto &t : resources_) {
    Put32(out, e, keyField(t.first));
    Put32(out, e + 4, kHighBit | static_cast<uint32_t>(next));
    next += kResDirHeaderSize + kResDirEntrySize * t.second.size();
    e += kResDirEntrySize;
  }
  // Level 2 for every type, then level 3 for every name.
  std::vector<size_t> typeEntries;
  for (const auto &t : resources_) typeEntries.push_back(writeDir(t.second));
  size_t ti = 0;
  for (const auto &t : resources_) {
    e = typeEntries[ti++];
    for (const auto &n : t.second) {
      Put32(out, e, keyField(n.first));
      Put32(out, e + 4, kHighBit | static_cast<uint32_t>(next));
      next += kResDirHeaderSize + kResDirEntrySize * n.second.size();
      e += kResDirEntrySize;
    }
  }
  std::map<const std::vector<uint8_t> *, size_t> placed;  // shared blob -> its index in layout.Data
  for (auto &t : resources_)
    for (auto &n : t.second) {
      e = writeDir(n.second);
      for (auto &l : n.second) {
        Put32(out, e, keyField(l.first));
        Put32(out, e + 4, static_cast<uint32_t>(entryCursor));
        const std::vector<uint8_t> &bytes = l.second.Contents();
        size_t index = layout.Data.size();
        if (l.second.Shared) index = placed.emplace(&bytes, index).first->second;
        if (index == layout.Data.size()) {
          dataCursor = AlignUp(dataCursor, kResDataAlignment);
          layout.Data.push_back({dataCursor, &bytes, {}});
          dataCursor += bytes.size();
        }
        TResourceBlob &data = layout.Data[index];
        data.Holders.push_back(&l.second);
        Put32(out, entryCursor, sectionRva + static_cast<uint32_t>(data.At));
        Put32(out, entryCursor + 4, static_cast<uint32_t>(bytes.size()));
        Put32(out, entryCursor + 8, l.second.CodePage);
        entryCursor += kResDataEntrySize;
        e += kResDirEntrySize;
      }
    }
  return layout;
}

uint32_t TPEImage::Directory(uint32_t index, int field) const {
  return index < numDirs_ ? Get32(file_.data() + dirOffset_ + 8 * index + 4 * field) : 0;
}

bool TPEImage::OnlyDirectoryIn(const TSection &s, uint32_t allowed) const {
  const uint64_t end = uint64_t{s.VirtualAddress} + (s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData);
  for (uint32_t d = 0; d < numDirs_; ++d) {
    if (d == allowed || d == kDirSecurity) continue;  // the security directory holds a file offset
    const uint32_t rva = Directory(d, 0), size = Directory(d, 1);
    if (size != 0 && rva < end && uint64_t{rva} + size > s.VirtualAddress) return false;
  }
  return true;
}

// Where the new resource section goes, in order of preference:
// - the old resource section is last: rebuilt in place, at its address;
// - it is followed only by the base relocation section (the usual linker output): rebuilt
//   in place, and the relocation section, which nothing but its directory entry refers
//   to, moves behind it unchanged;
// - otherwise a new section ".rsrc" goes after the last one and the old one stays unused.
// The rebuilt sections' raw data replace the old when those end the file, else follow it.
std::vector<uint8_t> TPEImage::Save() {
  std::vector<uint8_t> image;
  Write([&](const uint8_t *data, size_t size) { image.insert(image.end(), data, data + size); }, false);
  return image;
}

void TPEImage::SaveAndRelease(const TPEWriter &Out) {
  struct TReleaseAll {
    TResourceTree &Tree;
    bool Armed = false;
    ~TReleaseAll() {
      if (Armed) Tree.clear();
    }
  } releaseAll{resources_};
  Write(Out, true, &releaseAll.Armed);
}

void TPEImage::Write(const TPEWriter &Out, bool release, bool *writing) {
  if (!readBytes_) throw EPEFormatError("an image read without its resources' bytes cannot be saved");
  StripSignature();
  auto sectionEnd = [](const TSection &s) {
    return uint64_t{s.VirtualAddress} + (s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData);
  };
  const size_t count = sections_.size();
  size_t resIndex = count;
  for (size_t i = 0; i < count; ++i)
    if (resourceSize_ != 0 && resourceRva_ >= sections_[i].VirtualAddress && resourceRva_ < sectionEnd(sections_[i]))
      resIndex = i;
  const bool resUsable = resIndex < count && resourceRva_ == sections_[resIndex].VirtualAddress &&
                         OnlyDirectoryIn(sections_[resIndex], kDirResource);
  const bool inPlace = resUsable && resIndex == count - 1;
  const bool moveReloc = resUsable && resIndex == count - 2 && Directory(kDirBaseReloc, 1) != 0 &&
                         Directory(kDirBaseReloc, 0) == sections_[count - 1].VirtualAddress &&
                         OnlyDirectoryIn(sections_[count - 1], kDirBaseReloc);
  const size_t first = inPlace || moveReloc ? resIndex : count;  // the sections rewritten

  // The section table is rewritten in place and the file may be cut back to the first
  // rewritten section's data: both need every section's data behind the table (a stub
  // whose SizeOfHeaders ends at the table can have them inside it).
  const uint64_t tableEnd = sectionTableOffset_ + uint64_t{count} * kSectionHeaderSize;
  for (const TSection &s : sections_)
    if (s.SizeOfRawData != 0 && s.PointerToRawData < tableEnd)
      throw EPEFormatError(
          Format("section %.8s: its data begin inside the section table, which a rebuild rewrites", s.Name));

  std::vector<uint8_t> image = file_;
  std::vector<uint8_t> reloc;
  if (moveReloc) {
    const TSection &r = sections_[count - 1];
    reloc.assign(image.begin() + r.PointerToRawData, image.begin() + r.PointerToRawData + r.SizeOfRawData);
  }
  // Reuse the file's tail when the rewritten sections' raw data end it and nothing else
  // (another section, the COFF symbol table) lies there.
  if (first < count) {
    uint64_t tailStart = image.size(), tailEnd = 0, othersEnd = sizeOfHeaders_;
    for (size_t i = 0; i < count; ++i) {
      const TSection &s = sections_[i];
      if (s.SizeOfRawData == 0) continue;
      const uint64_t end = uint64_t{s.PointerToRawData} + s.SizeOfRawData;
      if (i >= first) {
        tailStart = std::min<uint64_t>(tailStart, s.PointerToRawData);
        tailEnd = std::max(tailEnd, end);
      } else {
        othersEnd = std::max(othersEnd, end);
      }
    }
    const uint32_t symbols = Get32(image.data() + peOffset_ + 4 + kFileSymbolTable);
    if (tailEnd == image.size() && othersEnd <= tailStart && (symbols == 0 || symbols < othersEnd))
      image.resize(tailStart);
  }

  const TSection &before = sections_[first == count ? count - 1 : first - 1];
  const uint64_t newRva =
      first < count ? sections_[first].VirtualAddress : AlignUp(sectionEnd(before), sectionAlignment_);
  if (newRva >= 0xFFFFFFF0u) throw EPEFormatError("image too large");
  const uint32_t rva = static_cast<uint32_t>(newRva);
  const TResourceLayout body = LayOutResources(rva);
  const uint32_t rawSize = static_cast<uint32_t>(AlignUp(body.Size, fileAlignment_));

  size_t header;
  uint32_t oldRawSize = 0;
  if (first < count) {
    header = sections_[first].HeaderOffset;
    oldRawSize = sections_[first].SizeOfRawData;
  } else {
    header = sectionTableOffset_ + count * kSectionHeaderSize;
    uint64_t firstData = sizeOfHeaders_;
    for (const TSection &s : sections_)
      if (s.SizeOfRawData != 0) firstData = std::min<uint64_t>(firstData, s.PointerToRawData);
    if (count == kMaxSections || header + kSectionHeaderSize > firstData ||
        header + kSectionHeaderSize > image.size() ||
        !std::all_of(image.begin() + header, image.begin() + header + kSectionHeaderSize,
                     [](uint8_t b) { return b == 0; }))
      throw EPEFormatError("no room in the section table for a resource section");
  }
  // Where the rebuilt sections go, checked before any byte is written: the raw data
  // file-aligned after the image, the addresses within 4 GiB.
  const uint64_t rawAt = AlignUp(image.size(), fileAlignment_);
  uint64_t fileEnd = rawAt + rawSize;
  uint64_t imageEnd = AlignUp(uint64_t{rva} + body.Size, sectionAlignment_);
  const uint32_t relocRva = static_cast<uint32_t>(std::min<uint64_t>(imageEnd, 0xFFFFFFFFu));
  const uint64_t relocAt = fileEnd;
  if (moveReloc) {
    const TSection &r = sections_[count - 1];
    fileEnd += AlignUp(reloc.size(), fileAlignment_);
    imageEnd = AlignUp(uint64_t{relocRva} + (r.VirtualSize != 0 ? r.VirtualSize : r.SizeOfRawData), sectionAlignment_);
  }
  if (fileEnd > 0xFFFFFFFFu || imageEnd > 0xFFFFFFFFu) throw EPEFormatError("image too large");

  // Held by the checks above; what follows writes the headers through unchecked indexes.
  if (uint64_t{header} + kSectionHeaderSize > image.size() || tableEnd > image.size())
    throw EPEFormatError("section table past the headers kept");
  if (first == count) {
    std::memcpy(&image[header], ".rsrc\0\0", 8);
    Put32(image, header + 36, kScnInitializedDataRead);
    Put16(image, peOffset_ + 4 + kFileNumberOfSections, static_cast<uint16_t>(count + 1));
  }
  auto setHeader = [&](size_t at, uint32_t sectionRva, uint32_t virtualSize, uint64_t raw, uint64_t rawBytes) {
    Put32(image, at + 8, virtualSize);
    Put32(image, at + 12, sectionRva);
    Put32(image, at + 16, static_cast<uint32_t>(rawBytes));
    Put32(image, at + 20, static_cast<uint32_t>(raw));
  };
  setHeader(header, rva, static_cast<uint32_t>(body.Size), rawAt, rawSize);
  if (moveReloc) {
    setHeader(sections_[count - 1].HeaderOffset, relocRva, sections_[count - 1].VirtualSize, relocAt,
              fileEnd - relocAt);
    Put32(image, dirOffset_ + 8 * kDirBaseReloc, relocRva);
  }
  Put32(image, optOffset_ + kOptSizeOfImage, static_cast<uint32_t>(imageEnd));
  const uint32_t initialized = Get32(image.data() + optOffset_ + kOptSizeOfInitializedData);
  Put32(image, optOffset_ + kOptSizeOfInitializedData, initialized - oldRawSize + rawSize);
  Put32(image, dirOffset_ + 8 * kDirResource, rva);
  Put32(image, dirOffset_ + 8 * kDirResource + 4, static_cast<uint32_t>(body.Size));
  image.resize(static_cast<size_t>(rawAt), 0);

  // The checksum of the whole file from its pieces: each starts at an even offset and is
  // followed by zeros or the file's end, so that its words sum apart from the others'.
  const size_t checksumAt = optOffset_ + kOptCheckSum;
  uint32_t sum = WordSum(image.data(), image.size(), 0, checksumAt);
  sum = WordSum(body.Head.data(), body.Head.size(), sum);
  for (const TResourceBlob &data : body.Data) sum = WordSum(data.Bytes->data(), data.Bytes->size(), sum);
  if (moveReloc) sum = WordSum(reloc.data(), reloc.size(), sum);
  Put32(image, checksumAt, sum + static_cast<uint32_t>(fileEnd));

  // The file in order; released resources go once written.
  if (writing) *writing = true;
  static const uint8_t zeros[4096] = {};
  uint64_t at = 0;
  auto put = [&](const uint8_t *data, size_t size) {
    if (size) Out(data, size);
    at += size;
  };
  auto padTo = [&](uint64_t end) {
    while (at < end) put(zeros, static_cast<size_t>(std::min<uint64_t>(end - at, sizeof zeros)));
  };
  put(image.data(), image.size());
  put(body.Head.data(), body.Head.size());
  for (const TResourceBlob &data : body.Data) {
    padTo(rawAt + data.At);
    put(data.Bytes->data(), data.Bytes->size());
    if (release)
      for (TResourceData *holder : data.Holders) {
        std::vector<uint8_t>().swap(holder->Bytes);
        holder->Shared.reset();
      }
  }
  padTo(rawAt + rawSize);
  if (moveReloc) {
    put(reloc.data(), reloc.size());
    padTo(fileEnd);
  }
}

uint32_t TPEImage::WordSum(const uint8_t *data, size_t size, uint32_t sum, size_t skipAt) {
  for (size_t i = 0; i < size; i += 2) {
    if (i >= skipAt && i < skipAt + 4) continue;
    uint32_t word = data[i];
    if (i + 1 < size) word |= uint32_t{data[i + 1]} << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum;
}

uint32_t TPEImage::CheckSum(const std::vector<uint8_t> &image, size_t checksumOffset) {
  return WordSum(image.data(), image.size(), 0, checksumOffset) + static_cast<uint32_t>(image.size());
}
