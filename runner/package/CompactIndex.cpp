// See CompactIndex.h.
#include "runner/package/CompactIndex.h"

#include <algorithm>
#include <cstring>

#include "codec/lzma/Lzma.h"

namespace {

[[noreturn]] void NotAnIndex() { throw ELzmaError(SIncorrectFormat); }

uint32_t GetLe32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int64_t UnZigZag(uint64_t value) { return (value & 1) ? -int64_t(value >> 1) - 1 : int64_t(value >> 1); }

class TReader {
public:
  TReader(const uint8_t *Data, size_t Size) : At(Data), End(Data + Size) {}
  uint64_t Varint(uint64_t Max = UINT64_MAX) {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (At == End) NotAnIndex();
      const uint8_t b = *At++;
      value |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        if (value > Max) NotAnIndex();
        return value;
      }
    }
    NotAnIndex();
  }
  uint32_t Le32() {
    const uint8_t *p = Take(4);
    return GetLe32(p);
  }
  uint8_t Byte() { return *Take(1); }
  const uint8_t *Take(uint64_t Count) {
    if (Count > Left()) NotAnIndex();
    const uint8_t *p = At;
    At += Count;
    return p;
  }
  size_t Left() const { return static_cast<size_t>(End - At); }

private:
  const uint8_t *At, *End;
};


}  // namespace

std::string NameFromFile(const char *file, size_t size) {
  std::string name(file, size);
  for (char &c : name) c = c == '\\' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::vector<std::pair<size_t, size_t>> ManifestLines(const std::string &text) {
  std::vector<std::pair<size_t, size_t>> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    lines.push_back({at, end});
    at = next;
  }
  return lines;
}


TLzmaSegment TCompactIndex::Segment(size_t S) const {
  const TSegment &s = Segments[S];
  TLzmaSegment segment;
  segment.DictionaryBytes = s.DictionaryBytes;
  segment.SideBytes = s.SideBytes;
  segment.RcBytes = s.RcBytes;
  segment.MainBytes = s.MainBytes;
  segment.Files = Files.data() + s.FirstFile;
  segment.FileCount = s.FileCount;
  return segment;
}

uint64_t TCompactIndex::StoredBytes() const {
  uint64_t total = 0;
  for (const TSegment &s : Segments) total += s.StoredBytes();
  return total;
}

TCompactIndex ParseCompactIndex(const uint8_t *Data, size_t Size) {
  TReader in(Data, Size);
  TCompactIndex index;
  const uint64_t manifestBytes = in.Varint(in.Left());
  const std::string manifest(reinterpret_cast<const char *>(in.Take(manifestBytes)),
                             static_cast<size_t>(manifestBytes));
  // The names left out, put back: each listed line, after the one before it and never
  // the first, begins with '=' and names a file.
  const std::vector<std::pair<size_t, size_t>> lines = ManifestLines(manifest);
  const uint64_t dropped = in.Varint(lines.size());
  size_t line = 0, copied = 0;
  for (uint64_t d = 0; d < dropped; ++d) {
    const size_t step = static_cast<size_t>(in.Varint(lines.size()));
    line += step;
    if (step == 0 || line >= lines.size()) NotAnIndex();
    const size_t begin = lines[line].first, end = lines[line].second;
    if (begin + 1 >= end || manifest[begin] != '=') NotAnIndex();
    index.Manifest.append(manifest, copied, begin - copied);
    index.Manifest += NameFromFile(&manifest[begin + 1], end - begin - 1);
    copied = begin;
  }
  index.Manifest.append(manifest, copied, std::string::npos);
  // A segment takes 5 bytes at least, a file 6: no count can ask for more than the rest holds.
  const uint64_t segments = in.Varint(in.Left() / 5);
  index.Segments.resize(static_cast<size_t>(segments));
  uint64_t files = 0;
  for (TCompactIndex::TSegment &s : index.Segments) {
    s.DictionaryBytes = static_cast<uint32_t>(in.Varint(MaxLzmaDictionaryBytes));
    if (s.DictionaryBytes == 0) NotAnIndex();
    s.FirstFile = static_cast<size_t>(files);
    s.FileCount = static_cast<size_t>(in.Varint(in.Left() / 6));
    files += s.FileCount;
    s.SideBytes = in.Varint(INT64_MAX);
    s.RcBytes = in.Varint(INT64_MAX);
    s.MainBytes = in.Varint(INT64_MAX);
  }
  if (files > in.Left() / 7) NotAnIndex();
  index.Files.resize(static_cast<size_t>(files));
  index.Entries.resize(static_cast<size_t>(files));
  int64_t next = 0;
  for (int32_t &entry : index.Entries) {
    const int64_t value = next + UnZigZag(in.Varint());
    if (value < 0 || value > INT32_MAX) NotAnIndex();
    entry = static_cast<int32_t>(value);
    next = value + 1;
  }
  for (TLzmaSegmentFile &file : index.Files) {
    const uint8_t filter = in.Byte();
    if (filter >= LzmaFilterCount) NotAnIndex();
    file.Filter = static_cast<TLzmaFilter>(filter);
  }
  for (TLzmaSegmentFile &file : index.Files) file.Bytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
  for (TLzmaSegmentFile &file : index.Files)
    if (file.Filter == TLzmaFilter::Bcj2) {
      file.CallBytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
      file.JumpBytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
      file.RcBytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
      if (uint64_t{file.CallBytes} + file.JumpBytes > file.Bytes) NotAnIndex();
    }
  for (TLzmaSegmentFile &file : index.Files) file.Crc = in.Le32();
  if (in.Left() != 0) NotAnIndex();
  return index;
}

TCompactIndex ReadCompactHeader(const uint8_t *Data, size_t Size) {
  if (Size < CompactHeaderBytes || std::memcmp(Data, CompactIndexMagic, sizeof(CompactIndexMagic)) != 0)
    NotAnIndex();
  const uint32_t bytes = GetLe32(Data + 4);
  if (bytes > MaxCompactIndexBytes) NotAnIndex();
  const std::vector<uint8_t> index = DecodeLzma2Bytes(Data + CompactHeaderBytes, Size - CompactHeaderBytes, bytes);
  return ParseCompactIndex(index.data(), index.size());
}
