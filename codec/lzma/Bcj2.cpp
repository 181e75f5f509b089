// The two-stream x86 filter undone (see Bcj2.h).
//
// The loop copies main bytes into the output buffer and stops at a candidate only: a
// span is cut so that it leaves room for one operand behind its last byte, so the copy
// needs no bound per byte. The range decoder is LZMA's binary one (11-bit probabilities,
// shift 5), normalised after each bit as the encoder is: the decoder then reads exactly
// the bytes the encoder wrote, and the code left is zero.
#include "codec/lzma/Bcj2.h"

#include <algorithm>

using namespace bcj2;

namespace {

constexpr size_t Bcj2BufferBytes = 64 * 1024;
constexpr size_t OperandBytes = 4;

[[noreturn]] void Malformed() { throw ELzmaError(SIncorrectFormat); }

}  // namespace

TBcj2Sink::TBcj2Sink(TPayloadSink &Next) : Next(Next), Buffer(new uint8_t[Bcj2BufferBytes]) { Start(TBcj2Side()); }

void TBcj2Sink::Start(const TBcj2Side &NewSide) {
  Side = NewSide;
  Buffered = 0;
  Position = 0;
  Previous = 0;
  Range = 0xFFFFFFFFu;
  Code = 0;
  RcAt = CallAt = JumpAt = 0;
  std::fill(Probability, Probability + Probabilities, static_cast<uint16_t>(ProbabilityOne / 2));
}

bool TBcj2Sink::DecodeBit(size_t Index) {
  if (RcAt == 0) {
    if (Side.RcBytes < RcHeadBytes) Malformed();
    Code = uint32_t{Side.Rc[0]} << 24 | uint32_t{Side.Rc[1]} << 16 | uint32_t{Side.Rc[2]} << 8 | Side.Rc[3];
    RcAt = RcHeadBytes;
  }
  uint16_t &p = Probability[Index];
  const uint32_t bound = (Range >> ProbabilityBits) * p;
  bool bit;
  if (Code < bound) {
    Range = bound;
    p = static_cast<uint16_t>(p + ((ProbabilityOne - p) >> AdaptShift));
    bit = false;
  } else {
    Range -= bound;
    Code -= bound;
    p = static_cast<uint16_t>(p - (p >> AdaptShift));
    bit = true;
  }
  // One shift is enough: a bit leaves at least 2^24 * 31 / 2^11 of the range.
  if (Range < RangeTop) {
    if (RcAt == Side.RcBytes) Malformed();
    Range <<= 8;
    Code = Code << 8 | Side.Rc[RcAt++];
  }
  return bit;
}

void TBcj2Sink::Flush() {
  if (Buffered != 0) Next.Put(Buffer.get(), Buffered);
  Buffered = 0;
}

void TBcj2Sink::Put(const uint8_t *Data, size_t Size) {
  const uint8_t *in = Data;
  const uint8_t *const inEnd = Data + Size;
  uint8_t *const out = Buffer.get();
  uint32_t previous = Previous;
  while (in != inEnd) {
    if (Bcj2BufferBytes - Buffered <= OperandBytes) {
      Position += static_cast<uint32_t>(Buffered);
      Flush();
    }
    // Every byte of the span fits, and an operand behind the last.
    const size_t span = std::min<size_t>(inEnd - in, Bcj2BufferBytes - Buffered - OperandBytes);
    const uint8_t *const spanEnd = in + span;
    uint8_t *o = out + Buffered;
    while (in != spanEnd) {
      const uint32_t b = *in++;
      *o++ = static_cast<uint8_t>(b);
      if (!IsCandidate(previous, b)) {
        previous = b;
        continue;
      }
      Buffered = o - out;
      if (!DecodeBit(ProbabilityOf(previous, b))) {
        previous = b;
        continue;
      }
      const uint8_t *from;
      if (b == 0xE8) {
        if (Side.CallBytes - CallAt < OperandBytes) Malformed();
        from = Side.Call + CallAt;
        CallAt += OperandBytes;
      } else {
        if (Side.JumpBytes - JumpAt < OperandBytes) Malformed();
        from = Side.Jump + JumpAt;
        JumpAt += OperandBytes;
      }
      const uint32_t absolute = uint32_t{from[0]} << 24 | uint32_t{from[1]} << 16 | uint32_t{from[2]} << 8 | from[3];
      const uint32_t target = absolute - (Position + static_cast<uint32_t>(Buffered) + OperandBytes);
      o[0] = static_cast<uint8_t>(target);
      o[1] = static_cast<uint8_t>(target >> 8);
      o[2] = static_cast<uint8_t>(target >> 16);
      o[3] = static_cast<uint8_t>(target >> 24);
      o += OperandBytes;
      previous = target >> 24;
      break;  // the span's room for an operand is used: cut a new one
    }
    Buffered = o - out;
  }
  Previous = previous;
  Position += static_cast<uint32_t>(Buffered);
  Flush();
}

void TBcj2Sink::Finish() {
  Flush();
  const bool rcUsedUp = RcAt == 0 ? Side.RcBytes == 0 : RcAt == Side.RcBytes && Code == 0;
  if (!rcUsedUp || CallAt != Side.CallBytes || JumpAt != Side.JumpBytes) Malformed();
}
