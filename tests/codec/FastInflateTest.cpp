// The fast decoder against the reference: output, error text and per-block positions over
// the stream vectors, the malformed vectors, our compressor's streams at every level, and
// every truncation and bit flip of small streams. Portable: runs in every tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FastDiff.h"
#include "ShortStream.h"
#include "TestBits.h"
#include "codec/common/CRC32.h"
#include "codec/deflate/compress/LZHCompress.h"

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
      {0x4C, 0x01, 0x00},                    // stored block
      {0x4C, 0x01, 0x07},                    // reserved type
      {0x4C, 0x01, 0x05, 0xE0, 0xFF, 0xFF},  // dynamic header of nothing but ones
  };
  for (const std::vector<uint8_t> &v : vectors) EXPECT_EQ(FastDiffers(v), "") << testing::PrintToString(v);
}

// A fixed block of Prefix literals, then Repeats matches of (Length, Distance), then
// Tail literals: each case drives one copy branch of the hot loop (runs of one byte,
// short periods of 2..7, whole words from 8 on, overlapping when the length exceeds the
// distance, the farthest distance), and the repeats carry the output past the first
// capacity the decoder guesses (64 KiB), so that copies also end where the output ends.
TEST(FastInflate, EveryMatchCopyBranch) {
  struct TCase {
    int Distance, Length, Repeats, Tail;
  } cases[] = {
      {1, 3, 1, 0},    {1, 258, 300, 0},   {1, 17, 5, 300},    {2, 3, 40, 5},    {3, 258, 260, 0},
      {5, 9, 100, 1},  {7, 258, 20, 0},    {8, 3, 30, 0},      {8, 258, 270, 0}, {9, 24, 50, 2},
      {24, 25, 40, 0}, {300, 258, 254, 3}, {32768, 258, 3, 0}, {32768, 3, 1, 0}, {258, 258, 255, 0},
  };
  for (const TCase &c : cases) {
    std::vector<uint8_t> expected;
    const int prefix = std::max(c.Distance, 16);
    for (int i = 0; i < prefix; ++i) expected.push_back(static_cast<uint8_t>((i * 37 + i / 7) & 0x7F));
    TTestBits w;
    w.Magic().Header(true, 1);
    for (uint8_t b : expected) w.Lit(b);
    for (int r = 0; r < c.Repeats; ++r) {
      int ls = 0;
      while (ls + 1 < LengthSymbols && LengthTable[ls + 1].Base <= c.Length) ++ls;
      if (c.Length == MaxMatchLength) ls = LengthSymbols - 1;
      w.Lit(FirstLengthSymbol + ls)
          .Field(static_cast<uint32_t>(c.Length - LengthTable[ls].Base), LengthTable[ls].Extra);
      int ds = 0;
      while (ds + 1 < DistTreeSymbols && DistanceTable[ds + 1].Base <= c.Distance) ++ds;
      w.Dist(ds).Field(static_cast<uint32_t>(c.Distance - DistanceTable[ds].Base), DistanceTable[ds].Extra);
      for (int k = 0; k < c.Length; ++k) expected.push_back(expected[expected.size() - c.Distance]);
    }
    for (int i = 0; i < c.Tail; ++i) {
      expected.push_back(static_cast<uint8_t>('a' + i % 26));
      w.Lit(expected.back());
    }
    w.Lit(EndOfBlock).Check(CrcUpdate(expected.data(), static_cast<int32_t>(expected.size()), 0xFFFFFFFFu));
    const std::vector<uint8_t> stream = w.Finish();
    const std::string what = "distance " + std::to_string(c.Distance) + " length " + std::to_string(c.Length);
    EXPECT_EQ(FastDiffers(stream), "") << what;
    const TDiffRun fast = RunFast(stream.data(), stream.size());
    EXPECT_EQ(fast.Error, "") << what;
    EXPECT_TRUE(fast.Output == expected) << what;
  }
}

// Canonical codes of a tree's code lengths, as TTestBits::Code sends them.
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lens) {
  uint32_t count[16] = {}, next[16] = {}, code = 0;
  for (int l : lens) count[l] += l > 0;  // count[0] stays 0: unused symbols take no code
  for (int len = 1; len < 16; ++len) next[len] = code = (code + count[len - 1]) << 1;
  std::vector<uint32_t> codes(lens.size());
  for (size_t s = 0; s < lens.size(); ++s)
    if (lens[s]) codes[s] = next[lens[s]]++;
  return codes;
}

// Trees whose long codes need the sub-tables: literals of 12 and 13 bits, lengths and far
// distances of 15 with the most extra bits. In a second block, long lengths come after
// two, none and one literals, with far and near distances, and the stream is cut at
// every byte, so that the hot loop's refills around long codes meet the input's end in
// every place, its first iteration too.
TEST(FastInflate, LongCodesAfterLiteralsUpToTheInputsEnd) {
  std::vector<int> lit(285, 0), dist(30, 0);
  const int chain[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', EndOfBlock};
  for (int k = 0; k < 14; ++k) lit[chain[k]] = k + 1;  // 'l' 12 bits, 'm' 13, the end 14
  lit[257] = lit[284] = 15;
  for (int k = 0; k < 14; ++k) dist[k] = k + 1;  // distance symbols 12 and 13 past the root too
  dist[28] = dist[29] = 15;
  const std::vector<uint32_t> litCode = CanonicalCodes(lit), distCode = CanonicalCodes(dist);
  std::vector<uint8_t> expected;
  TTestBits w;
  w.Magic().Dynamic(false, lit, dist);
  auto literal = [&](int c) {
    w.Code(litCode[c], lit[c]);
    expected.push_back(static_cast<uint8_t>(c));
  };
  auto match = [&](int ls, uint32_t lengthExtra, int ds, uint32_t distanceExtra) {
    w.Code(litCode[FirstLengthSymbol + ls], lit[FirstLengthSymbol + ls])
        .Field(lengthExtra, LengthTable[ls].Extra)
        .Code(distCode[ds], dist[ds])
        .Field(distanceExtra, DistanceTable[ds].Extra);
    const size_t length = LengthTable[ls].Base + lengthExtra, distance = DistanceTable[ds].Base + distanceExtra;
    for (size_t k = 0; k < length; ++k) expected.push_back(expected[expected.size() - distance]);
  };
  literal('a');
  for (int k = 0; k < 130; ++k) match(27, 30, 0, 0);  // 257 times the last byte: the farthest distances reach
  w.Code(litCode[EndOfBlock], lit[EndOfBlock]).Dynamic(true, lit, dist);
  for (uint32_t r = 0; r < 60; ++r) {
    const int before = 2 - static_cast<int>(r % 3);
    if (before > 0) literal(r % 2 ? 'l' : 'k');
    if (before > 1) literal(r % 4 ? 'm' : 'j');
    if (r % 5 == 4)
      match(0, 0, 13, r % 32);  // length 3 (15 bits), distance of 14 bits
    else
      match(27, r % 32, 28 + static_cast<int>(r % 2), (r * 2477) % 8192);
  }
  literal('d');
  w.Code(litCode[EndOfBlock], lit[EndOfBlock]);
  w.Check(CrcUpdate(expected.data(), static_cast<int32_t>(expected.size()), 0xFFFFFFFFu));
  const std::vector<uint8_t> stream = w.Finish();
  const TDiffRun fast = RunFast(stream.data(), stream.size());
  ASSERT_EQ(fast.Error, "");
  ASSERT_TRUE(fast.Output == expected);
  for (size_t n = 0; n <= stream.size(); ++n)
    ASSERT_EQ(FastDiffers(std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n))), "")
        << "cut at " << n;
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
    // Each cut in a block of its own size, so that a read past its end is one the
    // sanitizers see (the hot loop's bound on the input once let it read 7 bytes past).
    for (size_t n = 0; n <= stream.size(); ++n)
      ASSERT_EQ(FastDiffers(std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n))), "")
          << "cut at " << n;
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
      std::vector<uint8_t> bytes = stream;
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      ASSERT_EQ(FastDiffers(bytes), "") << "flip " << bit;
    }
  }
}

// A damaged stream (found by the fuzzer, and among its seeds) whose hot loop starts within
// a word's reach of the input's end and takes a match first: its bound on the input had
// left out the refill before the first iteration, and read 7 bytes past the end.
TEST(FastInflate, TheLoopsFirstIterationStaysWithinTheInput) {
  const std::string hex =
      "4c0194c1bd4a42610000d0e3d5e80fe1835ee023c286407c0407dbec071a822050d3412893b8426353b373938f104d8e412f"
      "d0da1b34dad214d845232a88e89c9da3a13c0a984e199babfadb150ebbbd4e6c0dbaa769b7176bf5ba1fd2d8eac48b412f76"
      "7bb1b67710cfcedb9d72b1b8b2616e7f9bf6f59aaddd9713939cd70213ffffffffffffffffff00000000000001d3a5b89a24"
      "9b2a1822502921c83c1c2732018182b90589b984c0c1bd4a42610000d0e3d5e80fe183605ee023c286407c0407dbec071a82"
      "2050d3412893b8426353b373938f104d4c017cc1c16a8340108e412fd0da1b34dad214d845232a88e89c9da3a13c0a984e19"
      "9babfadb150ebbbd06e0fb3ec57f6c4154ec21b494b3c1f9fad54ed425";
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < hex.size(); i += 2)
    stream.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  EXPECT_EQ(FastDiffers(stream), "");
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
