// The x86 branch converter undone.
//
// The filter looks at every E8 (call) and E9 (jump) byte with four bytes behind it. Where
// the operand's top byte is 00 or FF (a near target, forward or back) and the bytes just
// before do not look like an operand themselves, it replaced the relative target with the
// absolute one, offset + 5 + target, kept to 25 bits with the top byte again 00 or FF by
// bit 24, and went on behind the operand; otherwise it went on at the next byte. What the
// bytes before look like: among the three before this opcode byte, at most one was an
// opcode byte left alone, and none left alone had a 00 or FF four bytes behind it. When
// there is one, at distance k, and the byte of the result that lies over that earlier
// opcode's operand top byte is 00 or FF, the filter had made that byte by converting
// twice: the target goes through its inverse twice as well.
// The decision depends on the bytes and offsets only, not on how the input was cut, so
// a call converts what it has and leaves the last four bytes, which may be the start of
// an instruction whose operand is still to come; at the file's end they stay as they are.
#include <algorithm>
#include <cstring>

#include "codec/lzma/Lzma.h"

namespace {

constexpr size_t X86BufferBytes = 64 * 1024;
constexpr size_t X86InstructionBytes = 5;

inline bool IsNearTop(uint32_t Byte) { return Byte == 0x00 || Byte == 0xFF; }

}  // namespace

TX86Sink::TX86Sink(TPayloadSink &Next) : Next(Next), Buffer(new uint8_t[X86BufferBytes]) {}

// Recent, as of the opcode byte at LastOpcode: bit k (1..3) an opcode byte left alone k
// bytes before it, bit 4 + k that such a byte had 00 or FF four bytes behind it; bits 0 and
// 4 the same for LastOpcode itself, set once it is left alone.
size_t X86Decode(uint8_t *Data, size_t Size, TX86State &State) {
  uint8_t *const b = Data;
  const uint32_t Position = State.Position;
  uint32_t LastOpcode = State.LastOpcode, Recent = State.Recent;
  size_t i = 0;
  while (i + X86InstructionBytes <= Size) {
    if ((b[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const uint32_t at = Position + static_cast<uint32_t>(i);
    const uint32_t gap = at - LastOpcode;
    // What was within three bytes of LastOpcode, seen from here: both halves move up by
    // the gap, and whatever comes to lie four or more bytes back drops out of its half.
    Recent = gap > 3 ? 0 : (((Recent & 0x07) << gap) & 0x0E) | (((Recent & 0x70) << gap) & 0xE0);
    LastOpcode = at;
    const uint32_t top = b[i + 4];
    const uint32_t earlier = (Recent >> 1) & 7;
    if (!IsNearTop(top) || (Recent & 0xE0) != 0 || (earlier & (earlier - 1)) != 0) {
      Recent |= IsNearTop(top) ? 0x11 : 0x01;
      ++i;
      continue;
    }
    const uint32_t next = at + X86InstructionBytes;
    uint32_t target = (b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16 | uint32_t{b[i + 4]} << 24) - next;
    if (earlier != 0) {
      // The earlier opcode byte k back, whose top byte (not 00 or FF, or it would not be
      // here) lies in this operand at bit 32 - 8k; its image in the result decides.
      const uint32_t k = earlier == 4 ? 3 : earlier;
      const uint32_t below = 32 - 8 * k;
      if (IsNearTop((target >> (below - 8)) & 0xFF)) target = (target ^ ((1u << below) - 1)) - next;
    }
    // Bit 24 fills the top byte.
    target = (target & 0x01FFFFFFu) | (0u - ((target >> 24) & 1)) << 25;
    b[i + 1] = static_cast<uint8_t>(target);
    b[i + 2] = static_cast<uint8_t>(target >> 8);
    b[i + 3] = static_cast<uint8_t>(target >> 16);
    b[i + 4] = static_cast<uint8_t>(target >> 24);
    i += X86InstructionBytes;
    Recent = 0;
  }
  State.Position = Position + static_cast<uint32_t>(i);
  State.LastOpcode = LastOpcode;
  State.Recent = Recent;
  return i;
}

void TX86Sink::Put(const uint8_t *Data, size_t Size) {
  while (Size != 0) {
    const size_t n = std::min(Size, X86BufferBytes - Held);
    std::memcpy(Buffer.get() + Held, Data, n);
    Data += n;
    Size -= n;
    Held += n;
    const size_t done = X86Decode(Buffer.get(), Held, State);
    if (done == 0) continue;
    Next.Put(Buffer.get(), done);
    Held -= done;
    std::memmove(Buffer.get(), Buffer.get() + done, Held);
  }
}

void TX86Sink::Finish() {
  if (Held != 0) Next.Put(Buffer.get(), Held);
  Held = 0;
  State = TX86State();
}
