// TBitsStream: the refill rule, reads past the end, and the 16-bit word writer.
#include <gtest/gtest.h>

#include <vector>

#include "codec/deflate/reference/BitsStream.h"
#include "codec/deflate/reference/LZH.h"

namespace {

// A byte stream that counts the bytes asked for and obtained.
class TCountingStream : public TCustomMemoryStream {
public:
  explicit TCountingStream(const std::vector<uint8_t> &bytes) : TCustomMemoryStream(bytes.data(), bytes.size()) {}
  int32_t Read(void *buffer, int32_t count) override {
    ++Reads;
    return TCustomMemoryStream::Read(buffer, count);
  }
  int Reads = 0;
};

TEST(BitsStream, BitMaskTable) {
  for (int n = 0; n <= 16; ++n) EXPECT_EQ(BitMask(n), (1u << n) - 1) << n;
  EXPECT_EQ(BitMask(17), 0);
}

TEST(BitsStream, NeedBitsZeroNeverReads) {
  std::vector<uint8_t> none;
  TCountingStream s(none);
  TBitsStream bits(&s);
  EXPECT_TRUE(bits.NeedBits(0));
  EXPECT_TRUE(bits.NeedBits(33));  // taken modulo 33
  EXPECT_EQ(s.Reads, 0);
}

TEST(BitsStream, EmptyStreamRaisesEndOfInput) {
  std::vector<uint8_t> none;
  TCountingStream s(none);
  TBitsStream bits(&s);
  try {
    bits.NeedBits(16);
    FAIL() << "no error";
  } catch (const ELZHError &e) {
    EXPECT_EQ(e.Message(), "End of input stream");
  }
  EXPECT_EQ(bits.BitCount, 0);
  EXPECT_EQ(bits.BitBuf, 0u);
}

TEST(BitsStream, SixteenBitFieldThenRest) {
  std::vector<uint8_t> bytes = {0x4C, 0x01, 0xA5};
  TCountingStream s(bytes);
  TBitsStream bits(&s);
  bits.NeedBits(16);
  EXPECT_EQ(bits.PeekBits(65535), 332u);
  bits.DropBits(16);
  EXPECT_EQ(bits.BitCount, 8);
  EXPECT_EQ(bits.BitBuf, 0xA5u);
}

TEST(BitsStream, ShortRefillReadsZerosThenEndOfInput) {
  std::vector<uint8_t> bytes = {0x4C};
  TCountingStream s(bytes);
  TBitsStream bits(&s);
  bits.NeedBits(16);
  EXPECT_EQ(bits.PeekBits(65535), 76u);
  EXPECT_EQ(bits.BitCount, 8);
  bits.DropBits(16);  // takes phantom zero bits
  EXPECT_EQ(bits.BitCount, -8);
  EXPECT_THROW(bits.NeedBits(1), ELZHError);
}

// A stream that gives one byte per Read even when more are left: after its short reads
// have been consumed as zero bits, no later byte can be lined up with the buffer, and
// the next refill ends the input instead of shifting by a negative count.
TEST(BitsStream, RefillAfterOverdrawnBufferEndsTheInput) {
  class TTrickleStream : public TCustomMemoryStream {
  public:
    using TCustomMemoryStream::TCustomMemoryStream;
    int32_t Read(void *buffer, int32_t count) override { return TCustomMemoryStream::Read(buffer, count > 0 ? 1 : 0); }
  };
  const uint8_t bytes[] = {0x4C, 0x01, 0xA5};
  TTrickleStream s(bytes, sizeof bytes);
  TBitsStream bits(&s);
  bits.NeedBits(16);
  EXPECT_EQ(bits.PeekBits(65535), 0x4Cu);
  bits.DropBits(16);
  EXPECT_EQ(bits.BitCount, -8);
  EXPECT_THROW(bits.NeedBits(1), ELZHError);
  EXPECT_EQ(s.Position(), 1);  // nothing more was read
}

// The refill size depends on the count asked for alone.
TEST(BitsStream, RefillSizeFollowsCount) {
  struct Case {
    int buffered, need, bytesRead, after;
  } cases[] = {
      {6, 7, 1, 14},                  // 7 div 8 + 1 = 1 byte
      {12, 13, 2, 28},                // 13 div 8 + 1 = 2 bytes
      {0, 16, 3, 24},                 // 16 div 8 + 1 = 3 bytes
      {0, 1, 1, 8},    {8, 8, 0, 8},  // enough already: no read
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes(8, 0xFF);
    TCountingStream s(bytes);
    TBitsStream bits(&s);
    bits.BitCount = c.buffered;
    bits.BitBuf = (1u << c.buffered) - 1;
    bits.NeedBits(c.need);
    EXPECT_EQ(s.Position(), c.bytesRead) << c.buffered << "/" << c.need;
    EXPECT_EQ(bits.BitCount, c.after) << c.buffered << "/" << c.need;
  }
}

TEST(BitsStream, FieldsComeLeastSignificantBitFirst) {
  std::vector<uint8_t> bytes = {0xB5, 0x3C};  // 1011 0101, 0011 1100
  TCountingStream s(bytes);
  TBitsStream bits(&s);
  EXPECT_EQ(ReadField(bits, 3), 5u);      // 101
  EXPECT_EQ(ReadField(bits, 7), 0x016u);  // 10110 then 00 from the second byte
  EXPECT_EQ(ReadField(bits, 6), 0x0Fu);   // 001111
}

TEST(BitsStream, WriteBitsWordOverflow) {
  TMemoryStream out;
  TBitsStream bits(&out);
  EXPECT_EQ(bits.WriteBits(5, 3), 3);
  EXPECT_EQ(bits.WriteBits(16383, 14), 14);
  ASSERT_EQ(out.Size(), 2);
  EXPECT_EQ(out.Memory()[0], 0xFD);
  EXPECT_EQ(out.Memory()[1], 0xFF);
  EXPECT_EQ(bits.OutBuf, 1);
  EXPECT_EQ(bits.OutCount, 1);
}

TEST(BitsStream, FullWordWaitsForTheNextWrite) {
  TMemoryStream out;
  TBitsStream bits(&out);
  for (int i = 0; i < 16; ++i) bits.WriteBits(1, 1);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(bits.OutCount, 16);
  bits.WriteBits(1, 1);
  ASSERT_EQ(out.Size(), 2);
  EXPECT_EQ(out.Memory()[0], 0xFF);
  EXPECT_EQ(out.Memory()[1], 0xFF);
  EXPECT_EQ(bits.OutBuf, 1);
  EXPECT_EQ(bits.OutCount, 1);
}

// What WriteBits packs, the read side gets back field for field.
TEST(BitsStream, WriteThenReadRoundTrip) {
  const struct {
    uint16_t value;
    int count;
  } fields[] = {{1, 1}, {2, 2}, {0x55, 7}, {0, 0}, {0xFFFF, 16}, {0x1234, 13}, {3, 2}, {0x7FFF, 15}, {9, 4}, {0, 16}};
  TMemoryStream out;
  TBitsStream writer(&out);
  for (const auto &f : fields) writer.WriteBits(f.value, f.count);
  writer.WriteBits(0, 16);  // pushes the last data word out
  TCustomMemoryStream in(out.Memory(), out.Size());
  TBitsStream reader(&in);
  for (const auto &f : fields) EXPECT_EQ(ReadField(reader, f.count), f.value) << f.count;
}

}  // namespace
