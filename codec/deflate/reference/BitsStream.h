// Bit stream of the payload codec: bits out of a byte stream and back, in DEFLATE order.
//
// Read side (the decoder): NeedBits(n) makes n bits present with one refill of
// n div 8 + 1 bytes, PeekBits(mask) looks at them, DropBits(n) consumes them. A short
// refill is accepted: the bits past the end of the byte stream read as zero. A refill
// that obtains no byte raises ELZHError "End of input stream".
// Write side (the writer of block headers only): WriteBits packs bits into 16-bit
// words and writes every completed word low byte first; the last, partly filled word
// is never written by this class.
// Not for: buffering of its own beyond 32 bits, seeking, owning the byte stream.
#pragma once

#include <cstdint>

#include "rtl/Classes.h"

// Masks of the N low bits, (1 shl N) - 1, for N = 0..16.
constexpr uint16_t BitMaskTable[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                                       511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
static_assert(sizeof(BitMaskTable) / sizeof(BitMaskTable[0]) == 17, "one mask per width 0..16");

// The mask of the N low bits; 0 for N outside 0..16 (callers pass 0..16).
constexpr uint16_t BitMask(int32_t N) { return (N >= 0 && N <= 16) ? BitMaskTable[N] : 0; }

class TBitsStream {
public:
  explicit TBitsStream(TStream *Stream) : Stream(Stream) {}

  // Makes sure that Count (taken modulo 33) bits are buffered, with at most one refill.
  // Returns true, which callers ignore.
  bool NeedBits(int32_t Count);
  // The buffered bits under Mask; consumes nothing.
  uint32_t PeekBits(uint32_t Mask) const { return BitBuf & Mask; }
  // Discards Count bits (0..32) without checking that they were there.
  void DropBits(int32_t Count) {
    BitBuf = Count >= 32 ? 0 : BitBuf >> Count;
    BitCount -= Count;
  }
  // Appends the Count (0..16) low bits of Value, which must have no bit set at or
  // above Count. Returns Count.
  int32_t WriteBits(uint16_t Value, int32_t Count);

  uint16_t OutBuf = 0;   // output word being filled, first bit written is bit 0
  int32_t OutCount = 0;  // bits placed in OutBuf, 0..16
  uint32_t BitBuf = 0;   // bits read ahead, next unread bit is bit 0; zero at and above BitCount
  int32_t BitCount = 0;  // valid bits in BitBuf; below zero only after the input ran short
  TStream *Stream;       // not owned
};

// Reads an n-bit field (n = 0..16) in the three steps NeedBits, PeekBits, DropBits: the
// field's first stream bit is bit 0 of the result.
inline uint32_t ReadField(TBitsStream &Bits, int32_t Count) {
  Bits.NeedBits(Count);
  const uint32_t value = Bits.PeekBits(BitMask(Count));
  Bits.DropBits(Count);
  return value;
}
