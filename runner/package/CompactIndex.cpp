// See CompactIndex.h.
#include "runner/package/CompactIndex.h"

#include <algorithm>
#include <cstring>

#include "codec/lzma/Lzma.h"

namespace {

[[noreturn]] void NotAnIndex() { throw ELzmaError(SIncorrectFormat); }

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

uint32_t GetLe32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t ZigZag(int64_t value) { return value < 0 ? (uint64_t(-(value + 1)) << 1) | 1 : uint64_t(value) << 1; }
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

class TStringSink final : public TPayloadSink {
public:
  void Put(const uint8_t *Data, size_t Size) override { Text.append(reinterpret_cast<const char *>(Data), Size); }
  std::string Text;
};

}  // namespace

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
  for (const TSegment &s : Segments) total += s.SideBytes + s.RcBytes + s.MainBytes;
  return total;
}

std::string FormatCompactIndex(const TCompactIndex &Index) {
  std::string out;
  PutVarint(out, Index.Manifest.size());
  out += Index.Manifest;
  PutVarint(out, Index.Segments.size());
  for (const TCompactIndex::TSegment &s : Index.Segments) {
    PutVarint(out, s.DictionaryBytes);
    PutVarint(out, s.FileCount);
    PutVarint(out, s.SideBytes);
    PutVarint(out, s.RcBytes);
    PutVarint(out, s.MainBytes);
  }
  int64_t next = 0;
  for (size_t i = 0; i < Index.Files.size(); ++i) {
    const TLzmaSegmentFile &file = Index.Files[i];
    PutVarint(out, ZigZag(Index.Entries[i] - next));
    next = Index.Entries[i] + int64_t{1};
    PutVarint(out, file.Bytes);
    PutLe32(out, file.Crc);
    out += static_cast<char>(file.Filter);
    if (file.Filter == TLzmaFilter::Bcj2) {
      PutVarint(out, file.CallBytes);
      PutVarint(out, file.JumpBytes);
      PutVarint(out, file.RcBytes);
    }
  }
  return out;
}

TCompactIndex ParseCompactIndex(const uint8_t *Data, size_t Size) {
  TReader in(Data, Size);
  TCompactIndex index;
  const uint64_t manifestBytes = in.Varint(in.Left());
  index.Manifest.assign(reinterpret_cast<const char *>(in.Take(manifestBytes)), static_cast<size_t>(manifestBytes));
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
  if (files > in.Left() / 6) NotAnIndex();
  index.Files.resize(static_cast<size_t>(files));
  index.Entries.resize(static_cast<size_t>(files));
  int64_t next = 0;
  for (size_t i = 0; i < index.Files.size(); ++i) {
    TLzmaSegmentFile &file = index.Files[i];
    const int64_t entry = next + UnZigZag(in.Varint());
    if (entry < 0 || entry > INT32_MAX) NotAnIndex();
    index.Entries[i] = static_cast<int32_t>(entry);
    next = entry + 1;
    file.Bytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
    file.Crc = in.Le32();
    const uint8_t filter = in.Byte();
    if (filter >= LzmaFilterCount) NotAnIndex();
    file.Filter = static_cast<TLzmaFilter>(filter);
    if (file.Filter == TLzmaFilter::Bcj2) {
      file.CallBytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
      file.JumpBytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
      file.RcBytes = static_cast<uint32_t>(in.Varint(UINT32_MAX));
      if (uint64_t{file.CallBytes} + file.JumpBytes > file.Bytes) NotAnIndex();
    }
  }
  if (in.Left() != 0) NotAnIndex();
  return index;
}

std::string FormatCompactHeader(const std::string &Index, const std::string &Compressed) {
  std::string out(reinterpret_cast<const char *>(CompactIndexMagic), sizeof(CompactIndexMagic));
  PutLe32(out, static_cast<uint32_t>(Index.size()));
  return out + Compressed;
}

TCompactIndex ReadCompactHeader(const uint8_t *Data, size_t Size) {
  if (Size < CompactHeaderBytes || std::memcmp(Data, CompactIndexMagic, sizeof(CompactIndexMagic)) != 0)
    NotAnIndex();
  const uint32_t bytes = GetLe32(Data + 4);
  if (bytes > MaxCompactIndexBytes) NotAnIndex();
  TStringSink sink;
  sink.Text.reserve(std::min<uint32_t>(bytes, 1u << 20));
  // The index's own size is as far as a match in it can reach.
  TLzma2Decoder decoder(std::max(bytes, MinLzmaDictionaryBytes));
  int64_t made = 0;
  try {
    made = decoder.Decode(Data + CompactHeaderBytes, Size - CompactHeaderBytes, sink, {}, bytes);
  } catch (const EPayloadTooLarge &) {
    NotAnIndex();
  }
  if (!decoder.Ended() || made != bytes) NotAnIndex();
  return ParseCompactIndex(reinterpret_cast<const uint8_t *>(sink.Text.data()), sink.Text.size());
}
