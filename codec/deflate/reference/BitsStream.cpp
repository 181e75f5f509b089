#include "codec/deflate/reference/BitsStream.h"

#include "codec/deflate/LZHFormat.h"

bool TBitsStream::NeedBits(int32_t Count) {
  Count %= 33;
  if (Count <= BitCount) return true;
  // A count below zero means the input already ran short and the phantom zero bits
  // were consumed: there is nothing left to line up new bytes with.
  if (BitCount < 0) throw ELZHError(SEndOfInputStream);
  uint8_t bytes[4] = {0, 0, 0, 0};
  const int32_t got = Stream->Read(bytes, Count / 8 + 1);
  if (got <= 0) throw ELZHError(SEndOfInputStream);
  const uint32_t temp = bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
  // BitCount < Count <= 32 here; bits shifted above bit 31 are lost but counted (they
  // can only lie past the check value, where the format has ended).
  BitBuf += temp << BitCount;
  BitCount += 8 * got;
  return true;
}

int32_t TBitsStream::WriteBits(uint16_t Value, int32_t Count) {
  const int32_t written = Count;
  uint32_t value = Value;
  if (OutCount + Count > 16) {
    OutBuf = static_cast<uint16_t>(OutBuf + (value << OutCount));
    const uint8_t word[2] = {static_cast<uint8_t>(OutBuf & 0xFF), static_cast<uint8_t>(OutBuf >> 8)};
    Stream->Write(word, 2);
    value >>= 16 - OutCount;
    Count += OutCount - 16;
    OutBuf = 0;
    OutCount = 0;
  }
  OutBuf = static_cast<uint16_t>(OutBuf + (value << OutCount));
  OutCount += Count;
  return written;
}
