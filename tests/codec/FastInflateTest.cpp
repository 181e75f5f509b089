// The fast decoder against the reference: output, error text and per-block positions over
// the stream vectors, the malformed vectors, our compressor's streams at every level, and
// every truncation and bit flip of small streams. Portable: runs in every tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FastDiff.h"
#include "codec/LZHCompress.h"

extern const std::vector<uint8_t> ShortStream;

namespace {

// Hand-made vectors: the clean ones and each defined error.
TEST(FastInflate, VectorsAndDefinedErrors) {
  const std::vector<std::vector<uint8_t>> vectors = {
      {},
      {0x4C},
      {0x4C, 0x01},
      {0x4D, 0x01, 0x03, 0xFC, 0xFF, 0xFF, 0xFF, 0x03},
      {0x4C, 0x01, 0x03, 0xFC, 0xFF, 0xFF, 0xFF, 0x03},
      {0x4C, 0x01, 0x03, 0xFC, 0xFF, 0xFF, 0xFF},
      {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81, 0xF9, 0x46, 0x29},
      {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81},
      {0x4C, 0x01, 0x00},  // stored block
      {0x4C, 0x01, 0x07},  // reserved type
      {0x4C, 0x01, 0x05, 0xE0, 0xFF, 0xFF},  // dynamic header of nothing but ones
  };
  for (const std::vector<uint8_t> &v : vectors) EXPECT_EQ(FastDiffers(v), "") << testing::PrintToString(v);
}

std::vector<uint8_t> TestData(size_t size, uint32_t seed) {
  // Words from a small vocabulary with noise: literals, short and long matches, far distances.
  static const char *const words[] = {"setup ", "launcher ", "payload ", "\r\n", "0123456789", "MZ\x90", "\0\0\0\0"};
  std::vector<uint8_t> data;
  uint32_t state = seed;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
  while (data.size() < size) {
    const uint32_t r = next();
    if (r % 5 == 0)
      data.push_back(static_cast<uint8_t>(next()));
    else if (r % 7 == 0 && data.size() > 40000)
      data.insert(data.end(), data.end() - 32768, data.end() - 32768 + 200);
    else {
      const char *w = words[r % 7];
      data.insert(data.end(), w, w + (r % 7 >= 5 ? 3 + (r % 7 == 6) : std::char_traits<char>::length(w)));
    }
  }
  data.resize(size);
  return data;
}

TEST(FastInflate, CompressorStreamsAtEveryLevel) {
  for (int level = LZHMinLevel; level <= LZHMaxLevel; ++level)
    for (size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{70000}, size_t{400000}}) {
      const std::vector<uint8_t> data = TestData(size, static_cast<uint32_t>(level * 31 + size));
      const std::vector<uint8_t> stream = LZHCompress(data.data(), data.size(), level);
      const TDiffRun ref = RunReference(stream.data(), stream.size());
      ASSERT_EQ(ref.Error, "");
      ASSERT_TRUE(ref.Output == data);
      EXPECT_EQ(FastDiffers(ref, RunFast(stream.data(), stream.size())), "") << level << " " << size;
    }
}

TEST(FastInflate, EveryTruncationAndBitFlipOfSmallStreams) {
  const std::vector<uint8_t> data = TestData(3000, 5);
  for (const std::vector<uint8_t> &stream : {ShortStream, LZHCompress(data.data(), data.size(), 6)}) {
    for (size_t n = 0; n <= stream.size(); ++n)
      ASSERT_EQ(FastDiffers(stream.data(), n), "") << "cut at " << n;
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
      std::vector<uint8_t> bytes = stream;
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      ASSERT_EQ(FastDiffers(bytes), "") << "flip " << bit;
    }
  }
}

// Random damage to a stream of many dynamic blocks: several bytes replaced, then cut.
TEST(FastInflate, RandomDamage) {
  const std::vector<uint8_t> data = TestData(60000, 9);
  const std::vector<uint8_t> stream = LZHCompress(data.data(), data.size(), 4);
  uint32_t state = 77;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = stream;
    for (uint32_t k = 0, n = 1 + next() % 4; k < n; ++k)
      bytes[2 + next() % (bytes.size() - 2)] = static_cast<uint8_t>(next());
    bytes.resize(bytes.size() - next() % 8);
    ASSERT_EQ(FastDiffers(bytes), "") << "round " << round;
  }
}

}  // namespace
