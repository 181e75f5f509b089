// liblzma as the peer of the LZMA2 decoder in tests, fuzzing and benchmarks.
//
// Lzma2RawEncode makes raw LZMA2 (no .xz framing) as the tool does, through
// lzma_raw_encoder: the pieces one after another, a sync flush after each but the last,
// which finishes the stream; the x86 branch filter before LZMA2 when asked. Options from
// Later on take effect from the second piece on (new properties in mid-stream).
// Lzma2RawDecodePeer decodes such a stream with lzma_raw_decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TLzmaOptions {
  uint32_t Preset = 6;
  bool Extreme = false;
  uint32_t DictionaryBytes = 0;  // 0: the preset's
  int Lc = -1, Lp = -1, Pb = -1;  // -1: the preset's
  bool X86 = false;
  std::string Describe() const;
};

struct TLzmaStream {
  std::vector<uint8_t> Bytes;
  std::vector<size_t> PieceEnds;  // offset in Bytes behind each piece
  uint32_t DictionaryBytes = 0;   // what the encoder used
};

TLzmaStream Lzma2RawEncode(const std::vector<std::vector<uint8_t>> &Pieces, const TLzmaOptions &Options,
                           const TLzmaOptions *Later = nullptr);
inline TLzmaStream Lzma2RawEncode(const std::vector<uint8_t> &Data, const TLzmaOptions &Options) {
  return Lzma2RawEncode(std::vector<std::vector<uint8_t>>{Data}, Options);
}

// What liblzma made of a stream: Ended when it read the end marker (Consumed bytes, up to
// and with it); TooLarge when it stopped once the output passed MaxOutput.
struct TPeerLzma {
  bool Ended = false;
  bool TooLarge = false;
  size_t Consumed = 0;
  std::vector<uint8_t> Output;
};
TPeerLzma Lzma2RawDecodePeer(const uint8_t *Data, size_t Size, uint32_t DictionaryBytes, bool X86,
                             size_t MaxOutput = SIZE_MAX);
// The same into Out at once, as a benchmark times it: the bytes made; Ended as above.
size_t Lzma2RawDecodeInto(const uint8_t *Data, size_t Size, uint32_t DictionaryBytes, bool X86, uint8_t *Out,
                          size_t OutSize, bool &Ended);
