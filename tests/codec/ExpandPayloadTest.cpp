// ExpandPayload (the launcher's and the tool's way to expand a payload) and its progress
// hook against zlib: zlib finds where each DEFLATE block ends
// (inflate with Z_BLOCK), and every position the hook reports must lie between the
// first byte boundary after that end and the three bytes the bit reader may read ahead.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec/deflate/FastInflate.h"
#include "codec/deflate/compress/LZHCompress.h"

namespace {

// End of every block, in bits from the start of the raw DEFLATE data.
std::vector<uint64_t> BlockEnds(const uint8_t *raw, size_t size) {
  std::vector<uint64_t> ends;
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return ends;
  std::vector<uint8_t> out(1 << 16);
  z.next_in = const_cast<uint8_t *>(raw);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_BLOCK);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    if (rc == Z_STREAM_END) break;  // its data_type no longer counts unused bits
    // Bit 7 of data_type: stopped right after an end-of-block code; the low bits count
    // the unused bits of the last byte taken.
    if (z.data_type & 128) ends.push_back(z.total_in * 8 - (z.data_type & 7));
  }
  inflateEnd(&z);
  return ends;
}

std::string Sample(size_t size) {
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    // Sections of different statistics make the compressor cut blocks.
    if ((text.size() / 40000) % 2 == 0)
      text += "entry" + std::to_string(seed % 977) + "=file" + std::to_string(seed % 13) + ".dll\r\n";
    else
      text += static_cast<char>(seed >> 24);
  }
  return text;
}

TEST(ExpandPayload, PositionsFollowTheBlocks) {
  for (size_t size : {size_t(0), size_t(100), size_t(400000)}) {
    const std::string data = Sample(size);
    const std::vector<uint8_t> stream = LZHCompress(reinterpret_cast<const uint8_t *>(data.data()), data.size());
    ASSERT_GE(stream.size(), 2u);
    // Block ends in bits from the start of the payload stream: after the magic number;
    // the last one with the 32-bit check value behind it.
    std::vector<uint64_t> ends = BlockEnds(stream.data() + 2, stream.size() - 2);
    ASSERT_FALSE(ends.empty());
    for (uint64_t &end : ends) end += 16;
    ends.back() += 32;

    TMemoryStream output;
    std::vector<int64_t> positions;
    ExpandPayload(stream.data(), static_cast<int64_t>(stream.size()), output,
                  [&](int64_t position) { positions.push_back(position); });

    ASSERT_EQ(positions.size(), ends.size()) << "one report per block, size " << size;
    for (size_t i = 0; i < ends.size(); ++i) {
      const int64_t needed = static_cast<int64_t>((ends[i] + 7) / 8);
      EXPECT_GE(positions[i], needed) << "block " << i;
      EXPECT_LE(positions[i], needed + 3) << "block " << i;
      EXPECT_LE(positions[i], static_cast<int64_t>(stream.size()));
    }
    ASSERT_EQ(output.Size(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(output.Memory()), data.size()), data);
    if (size == 400000) {
      EXPECT_GT(positions.size(), 2u) << "the sample should make several blocks";
    }
  }
}

TEST(ExpandPayload, ErrorsPassAndTheHookSeesOnlyWholeBlocks) {
  const std::string data = Sample(200000);
  std::vector<uint8_t> stream = LZHCompress(reinterpret_cast<const uint8_t *>(data.data()), data.size());
  stream[stream.size() - 4] ^= 1;  // the check value's top byte (then two zero bytes)
  TMemoryStream output;
  int calls = 0;
  try {
    ExpandPayload(stream.data(), static_cast<int64_t>(stream.size()), output, [&](int64_t) { ++calls; });
    FAIL() << "a wrong check value must fail";
  } catch (const ELZHError &e) {
    EXPECT_EQ(e.Message(), "CRC error");
  }
  const std::vector<uint64_t> ends = BlockEnds(stream.data() + 2, stream.size() - 2);
  EXPECT_EQ(calls, static_cast<int>(ends.size()) - 1) << "no report for the block whose check failed";
}

TEST(ExpandPayload, NeverWritesPastItsLimit) {
  // The limit holds in the hot loop too: the output's memory never grows past it.
  const std::string data = Sample(400000);
  const std::vector<uint8_t> stream = LZHCompress(reinterpret_cast<const uint8_t *>(data.data()), data.size());
  const int64_t size = static_cast<int64_t>(data.size());
  for (int64_t limit : {size, size + 1, size - 1, int64_t{100000}, int64_t{0}}) {
    TMemoryStream output;
    bool tooLarge = false;
    try {
      ExpandPayload(stream.data(), static_cast<int64_t>(stream.size()), output, {}, limit);
    } catch (const EPayloadTooLarge &e) {
      tooLarge = true;
      EXPECT_EQ(e.Message(), "Payload expands past " + std::to_string(limit) + " bytes");
    }
    EXPECT_EQ(tooLarge, limit < size) << limit;
    EXPECT_LE(output.Capacity(), std::max(limit, size)) << limit;
    EXPECT_LE(output.Size(), limit) << limit;
  }
}

}  // namespace
