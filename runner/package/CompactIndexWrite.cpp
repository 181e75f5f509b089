// See CompactIndex.h: the writer's half, which only the tool links.
#include <cstring>

#include "runner/package/CompactIndex.h"

namespace {

void PutVarint(std::string &out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void PutLe32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t ZigZag(int64_t value) { return value < 0 ? (uint64_t(-(value + 1)) << 1) | 1 : uint64_t(value) << 1; }

}  // namespace

std::string FormatCompactIndex(const TCompactIndex &Index) {
  // Entry lines NAME=FILE whose NAME is NameFromFile(FILE) travel as =FILE, their line
  // numbers listed: the names a made manifest holds cost nothing.
  std::string manifest, dropped;
  size_t count = 0, last = 0, from = 0;
  const std::vector<std::pair<size_t, size_t>> lines = ManifestLines(Index.Manifest);
  for (size_t l = 1; l < lines.size(); ++l) {
    const size_t begin = lines[l].first, end = lines[l].second;
    const size_t equals = Index.Manifest.find('=', begin);
    if (equals == std::string::npos || equals >= end || equals == begin || equals + 1 == end) continue;
    const std::string name = NameFromFile(&Index.Manifest[equals + 1], end - equals - 1);
    if (name.size() != equals - begin || std::memcmp(name.data(), &Index.Manifest[begin], name.size()) != 0) continue;
    manifest.append(Index.Manifest, from, begin - from);
    from = equals;
    PutVarint(dropped, l - last);
    last = l;
    ++count;
  }
  manifest.append(Index.Manifest, from, std::string::npos);
  std::string out;
  PutVarint(out, manifest.size());
  out += manifest;
  PutVarint(out, count);
  out += dropped;
  PutVarint(out, Index.Segments.size());
  for (const TCompactIndex::TSegment &s : Index.Segments) {
    PutVarint(out, s.DictionaryBytes);
    PutVarint(out, s.FileCount);
    PutVarint(out, s.SideBytes);
    PutVarint(out, s.RcBytes);
    PutVarint(out, s.MainBytes);
  }
  int64_t next = 0;
  for (const int32_t entry : Index.Entries) {
    PutVarint(out, ZigZag(entry - next));
    next = entry + int64_t{1};
  }
  for (const TLzmaSegmentFile &file : Index.Files) out += static_cast<char>(file.Filter);
  for (const TLzmaSegmentFile &file : Index.Files) PutVarint(out, file.Bytes);
  for (const TLzmaSegmentFile &file : Index.Files)
    if (file.Filter == TLzmaFilter::Bcj2) {
      PutVarint(out, file.CallBytes);
      PutVarint(out, file.JumpBytes);
      PutVarint(out, file.RcBytes);
    }
  for (const TLzmaSegmentFile &file : Index.Files) PutLe32(out, file.Crc);
  return out;
}

std::string FormatCompactHeader(const std::string &Index, const std::string &Compressed) {
  std::string out(reinterpret_cast<const char *>(CompactIndexMagic), sizeof(CompactIndexMagic));
  PutLe32(out, static_cast<uint32_t>(Index.size()));
  return out + Compressed;
}
