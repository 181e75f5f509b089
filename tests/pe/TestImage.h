// Test PE images built byte by byte: a PE32 or PE32+ image with a code section and, as
// asked, a hand-written resource section (last, or followed by a relocation section)
// and a certificate table at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pe_test {

constexpr uint32_t kSectionAlign = 0x1000, kFileAlign = 0x200, kHeaders = 0x400;
constexpr uint32_t kRsrcRva = 0x2000;

inline void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
inline void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
inline uint32_t Get32(const std::vector<uint8_t> &v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
inline uint16_t Get16(const std::vector<uint8_t> &v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }

// Resource section at RVA 0x2000, offsets from its start:
//   00 root: 2 id entries      5 (dialog) -> 28, 10 (rcdata) -> 40
//   28 dialog names: id 100 -> 58      40 rcdata names: "OLD" (A0) -> 70
//   58 languages: 1033 -> data entry B0    70 languages: 0 -> data entry C0
//   B0/C0 data entries -> D0 (8 bytes, code page 1252) and E0 (4 bytes)
inline std::vector<uint8_t> ResourceSection() {
  std::vector<uint8_t> r(0x200, 0);
  auto dir = [&](size_t at, uint32_t named, uint32_t ids) { Put16(r, at + 12, named), Put16(r, at + 14, ids); };
  auto entry = [&](size_t at, uint32_t name, uint32_t target) { Put32(r, at, name), Put32(r, at + 4, target); };
  dir(0x00, 0, 2), entry(0x10, 5, 0x80000028), entry(0x18, 10, 0x80000040);
  dir(0x28, 0, 1), entry(0x38, 100, 0x80000058);
  dir(0x40, 1, 0), entry(0x50, 0x800000A0, 0x80000070);
  dir(0x58, 0, 1), entry(0x68, 1033, 0xB0);
  dir(0x70, 0, 1), entry(0x80, 0, 0xC0);
  Put16(r, 0xA0, 3), Put16(r, 0xA2, 'O'), Put16(r, 0xA4, 'L'), Put16(r, 0xA6, 'D');
  Put32(r, 0xB0, kRsrcRva + 0xD0), Put32(r, 0xB4, 8), Put32(r, 0xB8, 1252);
  Put32(r, 0xC0, kRsrcRva + 0xE0), Put32(r, 0xC4, 4);
  std::memcpy(&r[0xD0], "DIALOG!!", 8);
  std::memcpy(&r[0xE0], "old.", 4);
  return r;
}

enum class TLayout { NoResources, ResourcesLast, ResourcesThenReloc };

struct TTestImage {
  std::vector<uint8_t> Bytes;
  size_t Opt = 0, Dirs = 0, Sections = 0;
};

inline TTestImage MakeImage(bool is64, TLayout layout, bool signed_ = false) {
  TTestImage t;
  std::vector<uint8_t> &f = t.Bytes;
  f.assign(kHeaders, 0);
  f[0] = 'M', f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  const uint32_t numSections = layout == TLayout::NoResources ? 1 : layout == TLayout::ResourcesLast ? 2 : 3;
  const uint32_t sizeOpt = is64 ? 240 : 224;
  Put16(f, 0x44, is64 ? 0x8664 : 0x14C);
  Put16(f, 0x46, numSections);
  Put16(f, 0x54, sizeOpt);
  t.Opt = 0x58;
  Put16(f, t.Opt, is64 ? 0x20B : 0x10B);
  Put32(f, t.Opt + 32, kSectionAlign);
  Put32(f, t.Opt + 36, kFileAlign);
  Put32(f, t.Opt + 60, kHeaders);
  Put32(f, t.Opt + (is64 ? 108 : 92), 16);
  t.Dirs = t.Opt + (is64 ? 112 : 96);
  t.Sections = t.Opt + sizeOpt;
  auto section = [&](uint32_t i, const char *name, uint32_t rva, const std::vector<uint8_t> &data) {
    const size_t h = t.Sections + 40 * i;
    std::memcpy(&f[h], name, std::strlen(name));
    Put32(f, h + 8, uint32_t(data.size()));
    Put32(f, h + 12, rva);
    Put32(f, h + 16, uint32_t(data.size()));
    Put32(f, h + 20, uint32_t(f.size()));
    Put32(f, h + 36, 0x40000040);
    f.insert(f.end(), data.begin(), data.end());
  };
  section(0, ".text", 0x1000, std::vector<uint8_t>(0x200, 0xCC));
  uint32_t end = 0x2000;
  if (layout != TLayout::NoResources) {
    section(1, ".rsrc", kRsrcRva, ResourceSection());
    Put32(f, t.Dirs + 16, kRsrcRva), Put32(f, t.Dirs + 20, 0x100);
    end = 0x3000;
  }
  if (layout == TLayout::ResourcesThenReloc) {
    section(2, ".reloc", 0x3000, std::vector<uint8_t>(0x200, 0x5A));
    Put32(f, t.Dirs + 40, 0x3000), Put32(f, t.Dirs + 44, 0x10);
    end = 0x4000;
  }
  Put32(f, t.Opt + 56, end);
  if (signed_) {
    const uint32_t at = uint32_t(f.size());
    f.resize(at + 0x20, 0xEE);
    Put32(f, t.Dirs + 32, at), Put32(f, t.Dirs + 36, 0x20);
  }
  return t;
}

// The PE32 image of layout ResourcesLast with its resource section replaced by section,
// laid out for RVA kRsrcRva; the section headers, directory and SizeOfImage follow it.
inline std::vector<uint8_t> ImageWithResourceSection(const std::vector<uint8_t> &section) {
  TTestImage t = MakeImage(false, TLayout::ResourcesLast);
  std::vector<uint8_t> &f = t.Bytes;
  const size_t h = t.Sections + 40, at = Get32(f, h + 20);
  f.resize(at);
  f.insert(f.end(), section.begin(), section.end());
  f.resize((f.size() + kFileAlign - 1) / kFileAlign * kFileAlign, 0);
  const uint32_t raw = uint32_t(f.size() - at);
  Put32(f, h + 8, raw), Put32(f, h + 16, raw);
  Put32(f, t.Dirs + 16, kRsrcRva), Put32(f, t.Dirs + 20, raw);
  Put32(f, t.Opt + 56, (kRsrcRva + raw + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
  return f;
}

// Resource directories whose parts are read many times over (the sections go through
// ImageWithResourceSection). Entries at at: a header's counts, an entry's two fields.
inline void PutDirectory(std::vector<uint8_t> &r, size_t at, uint32_t named, uint32_t ids) {
  Put16(r, at + 12, named), Put16(r, at + 14, ids);
}
inline void PutEntry(std::vector<uint8_t> &r, size_t at, uint32_t name, uint32_t target) {
  Put32(r, at, name), Put32(r, at + 4, target);
}

// Root -> RCDATA: Names ids, the i-th -> the language directory at Run + 8i. Every slot of
// the run is {id k, Leaves}: the second half of a header saying Leaves entries, and an
// entry for the data entry at offset Leaves. Names x Leaves entries in all.
inline std::vector<uint8_t> OverlappingDirectories(uint32_t names, uint32_t leaves) {
  const uint32_t level2 = leaves + 0x10 > 0x100 ? leaves + 0x10 : 0x100, run = level2 + 16 + 8 * names;
  std::vector<uint8_t> r(run + 8 * (names + leaves + 2), 0);
  PutDirectory(r, 0, 0, 1), PutEntry(r, 0x10, 10 /* RT_RCDATA */, 0x80000000u | level2);
  Put32(r, leaves, kRsrcRva);  // a data entry of no bytes
  PutDirectory(r, level2, 0, names);
  for (uint32_t i = 0; i < names; ++i) PutEntry(r, level2 + 16 + 8 * i, i + 1, 0x80000000u | (run + 8 * i));
  for (uint32_t k = 0; k < names + leaves + 2; ++k) PutEntry(r, run + 8 * k, k + 1, leaves);
  return r;
}

// Root -> RCDATA: Count names, each the one name of Length characters that follows the
// entries, each with a language directory of its own.
inline std::vector<uint8_t> SharedNameDirectories(uint32_t count, uint32_t length) {
  const uint32_t name = 0x30 + 8 * count, langs = name + 2 + 2 * length, data = langs + 24 * count;
  std::vector<uint8_t> r(data + 16, 0);
  PutDirectory(r, 0, 0, 1), PutEntry(r, 0x10, 10 /* RT_RCDATA */, 0x80000020);
  PutDirectory(r, 0x20, count, 0);
  Put16(r, name, length);
  for (uint32_t c = 0; c < length; ++c) Put16(r, name + 2 + 2 * c, 'N');
  for (uint32_t i = 0; i < count; ++i) {
    PutEntry(r, 0x30 + 8 * i, 0x80000000u | name, 0x80000000u | (langs + 24 * i));
    PutDirectory(r, langs + 24 * i, 0, 1), PutEntry(r, langs + 24 * i + 16, i, data);
  }
  Put32(r, data, kRsrcRva);
  return r;
}

}  // namespace pe_test
