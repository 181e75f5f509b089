// libFuzzer target: a compact package's index and segments as the launcher reads them.
// The input: a 4-byte length, the index's bytes uncompressed (so that the fuzzer reaches
// its fields without first making an LZMA2 stream of them), then the package's stream;
// the whole input also goes to ReadCompactHeader as a HEADER. Whatever the bytes, the
// index parses or raises ELzmaError, and each segment it names within the stream expands
// or raises ELzmaError; anything else aborts.
#include <cstdio>
#include <cstdlib>

#include "codec/lzma/Lzma.h"
#include "runner/package/CompactIndex.h"

namespace {

struct TDiscard final : TPayloadSink {
  void Put(const uint8_t *, size_t) override {}
};

struct TFiles final : TLzmaSegmentFiles {
  TPayloadSink &Open(size_t) override { return Discard; }
  void Close(size_t, bool, uint32_t) override {}
  TDiscard Discard;
};

// A segment's memory is its dictionary and its side streams: past this the fuzzer's own
// limit would speak, not the reader.
constexpr uint64_t MostBytes = uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  try {
    ReadCompactHeader(Data, Size);
  } catch (const ELzmaError &) {
  }
  if (Size < 4) return 0;
  const size_t length = Data[0] | Data[1] << 8 | Data[2] << 16 | static_cast<size_t>(Data[3]) << 24;
  if (length > Size - 4) return 0;
  TCompactIndex index;
  try {
    index = ParseCompactIndex(Data + 4, length);
  } catch (const ELzmaError &) {
    return 0;
  }
  const uint8_t *stream = Data + 4 + length;
  uint64_t left = Size - 4 - length;
  for (size_t s = 0; s < index.Segments.size(); ++s) {
    const TLzmaSegment segment = index.Segment(s);
    uint64_t side = 0;
    for (size_t f = 0; f < segment.FileCount; ++f) side += uint64_t{segment.Files[f].CallBytes} + segment.Files[f].JumpBytes;
    if (segment.StoredBytes() > left || segment.SideBytes > left || segment.RcBytes > left ||
        segment.DictionaryBytes > MostBytes || side > MostBytes)
      break;
    TFiles files;
    try {
      ExpandLzmaSegment(stream, segment, files);
    } catch (const ELzmaError &) {
    }
    stream += segment.StoredBytes();
    left -= segment.StoredBytes();
  }
  return 0;
}
