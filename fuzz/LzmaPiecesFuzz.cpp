// libFuzzer target: an LZMA package's pieces as the launcher expands them, one after
// another through one TLzmaPackageExpander. The input is a list of pieces, each a 2-byte
// length and its bytes. With bit 0 of the first byte clear, every piece gets a header
// made for it (the first with a 64 KiB dictionary), whose size and CRC-32 come from the
// 8 bytes before its chunks: the fuzzer reaches the size and check-value checks without
// first finding a header that parses. Whatever the bytes, a piece either expands or
// raises one of the package's errors; anything else aborts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/deflate/LZHFormat.h"
#include "codec/lzma/LzmaPieces.h"

namespace {

struct TDiscard final : TPayloadSink {
  void Put(const uint8_t *, size_t) override {}
};

uint32_t Read32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  const bool rawHeaders = (Data[0] & 1) != 0, x86 = (Data[0] & 2) != 0;
  TLzmaPackageExpander expander;
  TDiscard discard;
  bool first = true;
  for (size_t at = 1; at + 2 <= Size;) {
    size_t length = Data[at] | Data[at + 1] << 8;
    at += 2;
    length = std::min(length, Size - at);
    std::string piece;
    if (rawHeaders) {
      // A dictionary the fuzzer's memory cannot hold says nothing about the decoder.
      if (first && length >= LzmaFirstPieceHeaderBytes && (Data[at + 4] & LzmaPieceFirst) != 0 &&
          Read32(Data + at + LzmaPieceHeaderBytes) > (16u << 20))
        return 0;
      piece.assign(reinterpret_cast<const char *>(Data + at), length);
    } else {
      if (length < 8) break;
      TLzmaPieceHeader header;
      header.X86 = x86;
      header.First = first;
      header.FileBytes = Read32(Data + at) & 0xFFFFF;  // at most 1 MiB: the output is discarded anyway
      header.Crc = Read32(Data + at + 4);
      header.DictionaryBytes = 1u << 16;
      piece = FormatLzmaPieceHeader(header);
      piece.append(reinterpret_cast<const char *>(Data + at + 8), length - 8);
    }
    at += length;
    first = false;
    try {
      expander.Expand(reinterpret_cast<const uint8_t *>(piece.data()), piece.size(), discard, {}, 1 << 20);
    } catch (const ELZHError &) {
      return 0;
    } catch (const ELzmaError &) {
      return 0;
    } catch (const EPayloadTooLarge &) {
      return 0;
    } catch (const std::exception &e) {
      std::fprintf(stderr, "a piece raised an error of no package kind: %s\n", e.what());
      std::abort();
    }
  }
  (void)expander.Ended();
  return 0;
}
