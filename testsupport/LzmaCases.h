// Inputs and helpers of the LZMA2 decoder's tests, fuzzer and benchmark (header-only).
//
// The synthetic inputs are made from a seed, so that the streams liblzma made of them
// once (tests/codec/lzma/, for the trees without liblzma) can be checked anywhere.
// LzmaFixtures() names those streams: the inputs, the options they were made with,
// and what each one is there to reach. DecodeLzma2 runs our decoder over a stream cut
// into pieces, one Decode call each, through the x86 converter when asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/lzma/Lzma.h"

namespace lzmacases {

// The top 16 bits of a 32-bit LCG: its low bits repeat after a few thousand steps.
inline uint32_t NextRandom(uint32_t &State) {
  State = State * 1664525u + 1013904223u;
  return State >> 16;
}

// Words of a small vocabulary in lines: literals with context and many short matches.
inline std::vector<uint8_t> Text(size_t Bytes, uint32_t Seed) {
  static const char *const words[] = {"the",   "decoder", "window",  "chunk", "range", "coder",  "of",
                                      "match", "literal", "payload", "state", "probe", "setup", "and",
                                      "a",     "launcher", "byte",   "reset", "to",    "files"};
  std::vector<uint8_t> out;
  while (out.size() < Bytes) {
    const std::string w = words[NextRandom(Seed) % 20];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(NextRandom(Seed) % 9 == 0 ? '\n' : ' ');
  }
  out.resize(Bytes);
  return out;
}

inline std::vector<uint8_t> Random(size_t Bytes, uint32_t Seed) {
  std::vector<uint8_t> out(Bytes);
  for (uint8_t &b : out) b = static_cast<uint8_t>(NextRandom(Seed) >> 8);
  return out;
}

// Machine-code-like bytes: calls and jumps with near targets, often back to back (E8 E8,
// E8 at one to three bytes after another), operands with 00 and FF top bytes, filler.
inline std::vector<uint8_t> X86Like(size_t Bytes, uint32_t Seed) {
  std::vector<uint8_t> out;
  while (out.size() < Bytes) {
    const uint32_t r = NextRandom(Seed);
    switch (r % 8) {
      case 0:
      case 1: {
        out.push_back(r & 0x8 ? 0xE8 : 0xE9);
        const uint32_t target = (NextRandom(Seed) % 4096) - 2048;
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(target >> (8 * k)));
        break;
      }
      case 2:  // opcode bytes close together, with operands that may overlap
        for (uint32_t k = 0; k < 1 + (r >> 3) % 4; ++k) out.push_back(0xE8 | (r >> (5 + k) & 1));
        out.push_back(static_cast<uint8_t>(r >> 9));
        out.push_back((r >> 10) & 1 ? 0x00 : 0xFF);
        out.push_back((r >> 11) & 1 ? 0x00 : 0xFF);
        break;
      case 3:
        out.push_back(0x8B);
        out.push_back(static_cast<uint8_t>(0x45 + (r >> 4) % 3 * 8));
        out.push_back(static_cast<uint8_t>(r >> 8));
        break;
      default:
        out.push_back(static_cast<uint8_t>(0x50 + (r >> 4) % 8));
        break;
    }
  }
  out.resize(Bytes);
  return out;
}

// A stream liblzma made, kept in tests/codec/lzma/<Name>.lzma2.
struct TLzmaFixture {
  const char *Name;
  const char *Reaches;
  uint32_t DictionaryBytes;
  int Lc, Lp, Pb;                // -1: preset 6's
  int LaterLc, LaterLp, LaterPb; // -1: none; from the second piece on
  bool X86;
  bool TwoStreams;  // the pieces as two streams, the second with its dictionary reset
  std::vector<std::vector<uint8_t>> Pieces;
};

inline std::vector<TLzmaFixture> LzmaFixtures() {
  return {
      {"text", "literal coder lc3 lp0 pb2, matches, reps", 1u << 16, -1, -1, -1, -1, -1, -1, false, false,
       {Text(24000, 1)}},
      {"lc0-lp2-pb0", "position bits of the literal coder", 1u << 16, 0, 2, 0, -1, -1, -1, false, false,
       {Text(12000, 2)}},
      {"lc4-lp0-pb4", "the widest literal context and position state", 1u << 16, 4, 0, 4, -1, -1, -1, false, false,
       {Text(12000, 3)}},
      {"lc1-lp3-pb1", "lp 3", 1u << 16, 1, 3, 1, -1, -1, -1, false, false, {Text(12000, 4)}},
      {"new-properties", "lc/lp/pb changed between chunks (a chunk with new properties)", 1u << 16, 3, 0, 2, 0, 4, 4,
       false, false, {Text(8000, 5), Text(8000, 6)}},
      {"uncompressed-between", "an uncompressed chunk between LZMA chunks, the state reset after it", 1u << 16, -1, -1,
       -1, -1, -1, -1, false, false, {Text(6000, 7), Random(3000, 8), Text(6000, 9)}},
      {"dictionary-reset", "a second stream: a dictionary reset after output", 1u << 16, -1, -1, -1, -1, -1, -1, false,
       true, {Text(7000, 10), Text(7000, 11)}},
      {"small-dictionary", "a 4 KiB dictionary under 40 KiB of data: the ring wraps mid-match", 4096, -1, -1, -1, -1,
       -1, -1, false, false, {Text(40000, 12)}},
      {"x86", "the x86 converter over call-dense code", 1u << 16, -1, -1, -1, -1, -1, -1, true, false,
       {X86Like(16000, 13)}},
      {"pieces", "sync flushes: pieces decoded one call each, the dictionary running on", 1u << 16, -1, -1, -1, -1, -1,
       -1, false, false, {Text(5000, 14), Text(3, 15), Text(9000, 14), {}, Text(4000, 16)}},
  };
}

inline std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>> &Pieces) {
  std::vector<uint8_t> all;
  for (const auto &p : Pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct TCollectingSink final : TPayloadSink {
  void Put(const uint8_t *Data, size_t Size) override { Bytes.insert(Bytes.end(), Data, Data + Size); }
  std::vector<uint8_t> Bytes;
};

// Our decoder over Stream cut at Cuts (ascending offsets; the last piece runs to the end),
// one Decode call per piece, at most MaxOutput bytes in all. Throws what the decoder throws.
inline std::vector<uint8_t> DecodeLzma2(const std::vector<uint8_t> &Stream, uint32_t DictionaryBytes, bool X86,
                                        const std::vector<size_t> &Cuts = {}, bool *Ended = nullptr,
                                        int64_t MaxOutput = INT64_MAX) {
  TCollectingSink collect;
  TX86Sink x86(collect);
  TPayloadSink &sink = X86 ? static_cast<TPayloadSink &>(x86) : collect;
  TLzma2Decoder decoder(DictionaryBytes);
  size_t from = 0;
  for (size_t k = 0; k <= Cuts.size(); ++k) {
    const size_t to = k < Cuts.size() ? Cuts[k] : Stream.size();
    MaxOutput -= decoder.Decode(Stream.data() + from, to - from, sink, {}, MaxOutput);
    from = to;
  }
  if (X86) x86.Finish();
  if (Ended != nullptr) *Ended = decoder.Ended();
  return collect.Bytes;
}

// The offsets where the chunks of a stream end (its headers read as the format lays them
// out, independently of the decoder), as far as they lie within it.
inline std::vector<size_t> ChunkEnds(const std::vector<uint8_t> &Stream) {
  std::vector<size_t> ends;
  size_t at = 0;
  while (at < Stream.size()) {
    const uint32_t c = Stream[at];
    const size_t header = c == 0 ? 1 : c < 0x80 ? 3 : c >= 0xC0 ? 6 : 5;
    if (Stream.size() - at < header) break;
    if (c == 0)
      at += 1;
    else if (c < 0x80)
      at += 3 + (Stream[at + 1] << 8 | Stream[at + 2]) + 1;
    else
      at += header + (Stream[at + 3] << 8 | Stream[at + 4]) + 1;
    if (at > Stream.size()) break;
    ends.push_back(at);
  }
  return ends;
}

}  // namespace lzmacases
