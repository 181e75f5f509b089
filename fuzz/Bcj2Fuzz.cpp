// libFuzzer target: the two-stream x86 filter. The first byte picks the mode: bit 0 clear,
// the decoder over arbitrary streams, which must end or raise ELzmaError and nothing else
// (bytes 1-3 give the call, jump and rc streams' lengths, the rest of the input in turn
// after them, then the main stream); bit 0 set, the rest is a file that the encoder splits
// (bit 1: converting every candidate it can) and the decoder must give back. Bits 2-4 pick
// the size of the main stream's pieces.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/lzma/Bcj2.h"
#include "codec/lzma/compress/Bcj2Encoder.h"

namespace {

struct TCollectingSink final : TPayloadSink {
  void Put(const uint8_t *Data, size_t Size) override { Bytes.insert(Bytes.end(), Data, Data + Size); }
  std::vector<uint8_t> Bytes;
};

std::vector<uint8_t> Decode(const TBcj2Side &Side, const uint8_t *Main, size_t MainBytes, size_t Piece) {
  TCollectingSink collect;
  TBcj2Sink sink(collect);
  sink.Start(Side);
  for (size_t at = 0; at < MainBytes; at += Piece) sink.Put(Main + at, MainBytes - at < Piece ? MainBytes - at : Piece);
  sink.Finish();
  if (collect.Bytes.size() > 5 * MainBytes) {
    std::fprintf(stderr, "BCJ2 decoder: %zu bytes out of %zu\n", collect.Bytes.size(), MainBytes);
    std::abort();
  }
  return collect.Bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  static const size_t pieces[] = {1, 2, 3, 5, 64, 4093, 65536, SIZE_MAX};
  const uint8_t mode = Data[0];
  const size_t piece = pieces[(mode >> 2) & 7];
  if ((mode & 1) != 0) {
    const TBcj2Options options = (mode & 2) != 0 ? TBcj2Options{0, false} : TBcj2Options();
    const TBcj2Streams s = Bcj2Encode(Data + 1, Size - 1, options);
    const TBcj2Side side{s.Call.data(), s.Call.size(), s.Jump.data(), s.Jump.size(), s.Rc.data(), s.Rc.size()};
    if (Decode(side, s.Main.data(), s.Main.size(), piece) != std::vector<uint8_t>(Data + 1, Data + Size)) {
      std::fprintf(stderr, "BCJ2 round trip differs\n");
      std::abort();
    }
    return 0;
  }
  if (Size < 4) return 0;
  const uint8_t *at = Data + 4;
  size_t left = Size - 4;
  auto take = [&](size_t Want, const uint8_t *&Stream, size_t &Bytes) {
    Bytes = Want < left ? Want : left;
    Stream = at;
    at += Bytes;
    left -= Bytes;
  };
  TBcj2Side side;
  take(Data[1], side.Call, side.CallBytes);
  take(Data[2], side.Jump, side.JumpBytes);
  take(Data[3], side.Rc, side.RcBytes);
  try {
    Decode(side, at, left, piece);
  } catch (const ELzmaError &) {
  }
  return 0;
}
