// The two-stream x86 branch filter (BCJ2) undone: a file's CALL (E8), JMP (E9) and Jcc
// (0F 80..8F) targets that the encoder took out of its bytes are put back, relative again.
//
// The encoder split a file into four streams:
//   main  the file's bytes less the operands it took out;
//   call  the absolute targets of converted E8s, big-endian 32-bit, in file order;
//   jump  the same for E9s and Jccs;
//   rc    one adaptive binary range-coded bit per candidate: 1 when it was converted.
// A candidate is every byte of the output, outside a converted operand, that is E8 or E9,
// or 80..8F after a 0F (the byte before the file is taken as 0); each takes a bit, also
// one too near the end for an operand (its bit is 0). The bit's probability is chosen by
// the byte before it for E8, one for E9, one for Jcc. A converted operand at file offset
// p holds target + p + 4, kept modulo 2^32. The rc stream is empty when no bit was coded;
// otherwise the coder's bytes (less the zero byte an LZMA range coder always writes first),
// ending with a code of zero on its last.
//
// TBcj2Sink takes the main stream in pieces of any size and hands the file's bytes to the
// sink behind it. Memory: a 64 KiB output buffer taken at construction, nothing per file.
// Every malformed input raises ELzmaError(SIncorrectFormat): a call, jump or rc stream
// that runs out, and at Finish any side stream not used up exactly or an rc code that does
// not end at zero. The main stream's length is in none of them: bytes missing from its end
// or added to it may pass here, and the package's sizes and check values catch them.
// Not for: files of 4 GiB or more (positions are kept to 32 bits, as the targets are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/lzma/Lzma.h"

// One file's side streams, borrowed: they must outlive the file's Puts and Finish.
struct TBcj2Side {
  const uint8_t *Call = nullptr;
  size_t CallBytes = 0;
  const uint8_t *Jump = nullptr;
  size_t JumpBytes = 0;
  const uint8_t *Rc = nullptr;
  size_t RcBytes = 0;
};

// The range coder's facts, shared with the encoder (compress/Bcj2Encoder).
namespace bcj2 {
constexpr unsigned ProbabilityBits = 11;
constexpr uint32_t ProbabilityOne = 1u << ProbabilityBits;
constexpr unsigned AdaptShift = 5;
constexpr uint32_t RangeTop = 1u << 24;
// E8 by the byte before it (0..255), then E9, then Jcc.
constexpr size_t JumpProbability = 256;
constexpr size_t JccProbability = 257;
constexpr size_t Probabilities = 258;
// The bytes the decoder's code starts from, before its first bit.
constexpr size_t RcHeadBytes = 4;

inline bool IsCandidate(uint32_t Previous, uint32_t Byte) {
  return (Byte & 0xFE) == 0xE8 || (Previous == 0x0F && (Byte & 0xF0) == 0x80);
}
inline size_t ProbabilityOf(uint32_t Previous, uint32_t Byte) {
  return Byte == 0xE8 ? Previous : Byte == 0xE9 ? JumpProbability : JccProbability;
}
}  // namespace bcj2

// The filter undone as a sink in front of another: Put takes the main stream's bytes in
// pieces of any size.
class TBcj2Sink final : public TPayloadSink {
public:
  explicit TBcj2Sink(TPayloadSink &Next);
  void Start(const TBcj2Side &Side);  // a file begins, at position 0
  void Put(const uint8_t *Data, size_t Size) override;
  // The file's end: hands out the rest; raises ELzmaError(SIncorrectFormat) unless the
  // main bytes and all three side streams were used up exactly.
  void Finish();

private:
  bool DecodeBit(size_t Index);
  void Flush();

  TPayloadSink &Next;
  std::unique_ptr<uint8_t[]> Buffer;
  size_t Buffered = 0;
  TBcj2Side Side;
  uint32_t Position = 0;  // file offset of Buffer[0]; the buffer is empty between Puts
  uint32_t Previous = 0;  // the last output byte
  uint32_t Range = 0, Code = 0;
  size_t RcAt = 0;         // rc bytes read; 0 until the first bit
  size_t CallAt = 0, JumpAt = 0;
  uint16_t Probability[bcj2::Probabilities];
};
