// The compressor, read back by our own decoder: the exact stream of empty input, the
// tail every stream ends with, round trips of inputs that reach the parsers' corners
// at every level, restarts of the match finder between pieces, chunks made apart and
// joined, and the bound on growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Payload.h"
#include "codec/deflate/compress/LZHCompress.h"

namespace {

std::vector<uint8_t> Compress(const std::vector<uint8_t> &data, int level) {
  return LZHCompress(data.data(), data.size(), level);
}

std::vector<uint8_t> Seeded(size_t size, uint32_t seed, int alphabetBits = 8) {
  std::vector<uint8_t> v(size);
  for (uint8_t &b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>((seed >> 24) & ((1u << alphabetBits) - 1));
  }
  return v;
}

// Inputs chosen for the parsers' corners.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Inputs() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> in;
  in.push_back({"one byte", {'x'}});
  in.push_back({"three bytes", {'a', 'b', 'c'}});
  in.push_back({"five equal bytes", std::vector<uint8_t>(5, 'a')});
  in.push_back({"300 zeros (258 + 42)", std::vector<uint8_t>(300, 0)});
  in.push_back({"200 KiB of zeros", std::vector<uint8_t>(200 << 10, 0)});
  in.push_back({"random 100 KiB", Seeded(100 << 10, 7)});
  in.push_back({"four-letter alphabet", Seeded(150 << 10, 11, 2)});
  // A 40 KiB random block repeated: the repeats lie beyond the window, so only the
  // tail of each copy can match.
  std::vector<uint8_t> far = Seeded(40 << 10, 3);
  std::vector<uint8_t> twice = far;
  twice.insert(twice.end(), far.begin(), far.end());
  in.push_back({"repeat beyond the window", twice});
  // A block repeated exactly at the largest distance the finders use, and one further.
  std::vector<uint8_t> edge = Seeded(32767, 5);
  edge.insert(edge.end(), edge.begin(), edge.begin() + 1000);
  in.push_back({"repeat at distance 32767", edge});
  std::vector<uint8_t> edge2 = Seeded(32768, 6);
  edge2.insert(edge2.end(), edge2.begin(), edge2.begin() + 1000);
  in.push_back({"repeat at distance 32768", edge2});
  // Text whose statistics change half way: cut into blocks.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7 % 1013) + " of a log file\n";
  std::vector<uint8_t> mixed(text.begin(), text.end());
  const std::vector<uint8_t> noise = Seeded(60 << 10, 9, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), text.begin(), text.end());
  in.push_back({"text, noise, text", mixed});
  return in;
}

TEST(LZHCompress, EmptyInputIsOneFixedBlockWithTheTail) {
  for (int level = LZHMinLevel; level <= LZHMaxLevel; ++level) {
    EXPECT_EQ(LZHCompress(nullptr, 0, level),
              (std::vector<uint8_t>{0x4C, 0x01, 0x03, 0xFC, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00}))
        << "level " << level;
  }
}

TEST(LZHCompress, EveryLevelRoundTripsThroughTheDecoder) {
  for (const auto &input : Inputs()) {
    for (int level = LZHMinLevel; level <= LZHMaxLevel; ++level) {
      const std::vector<uint8_t> stream = Compress(input.second, level);
      const TExpandResult r = ExpandReference(stream);
      EXPECT_EQ(r.Error, "") << input.first << " at level " << level;
      EXPECT_TRUE(r.Output == input.second) << input.first << " at level " << level;
      ASSERT_GE(stream.size(), 8u);
      EXPECT_EQ(stream[0], 0x4C);
      EXPECT_EQ(stream[1], 0x01);
      EXPECT_EQ(stream[stream.size() - 1], 0) << "two zero bytes end the stream";
      EXPECT_EQ(stream[stream.size() - 2], 0);
    }
  }
}

TEST(LZHCompress, LevelsOutOfRangeAreClamped) {
  const std::vector<uint8_t> data = Seeded(10000, 1, 3);
  EXPECT_EQ(Compress(data, 0), Compress(data, 1));
  EXPECT_EQ(Compress(data, 42), Compress(data, 9));
}

TEST(LZHCompress, SmallerAtHigherLevelsOnRepetitiveText) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "key" + std::to_string(i * 2654435761u % 997) + "=value;";
  const std::vector<uint8_t> data(text.begin(), text.end());
  const size_t fast = Compress(data, 1).size(), normal = Compress(data, 6).size(), best = Compress(data, 9).size();
  EXPECT_LT(normal, fast);
  EXPECT_LE(best, normal);
}

TEST(LZHCompress, FinderRestartsBetweenPieces) {
  // Small pieces force the restart with the window before each piece; a match may reach
  // back into the previous piece.
  std::vector<uint8_t> data = Seeded(20000, 4, 8);
  const std::vector<uint8_t> copy(data.begin(), data.end());
  data.insert(data.end(), copy.begin(), copy.end());
  for (int level : {1, 6, 9}) {
    for (size_t piece : {size_t{4096}, size_t{20000}, size_t{30001}}) {
      TMemoryStream out;
      LZHCompressInPieces(data.data(), data.size(), out, level, piece);
      const TExpandResult r = ExpandReference(out.Memory(), static_cast<size_t>(out.Size()));
      EXPECT_EQ(r.Error, "") << "level " << level << ", pieces of " << piece;
      EXPECT_TRUE(r.Output == data) << "level " << level << ", pieces of " << piece;
      EXPECT_LT(out.Size(), 30000) << "the second copy matches across pieces";
    }
  }
}

// Chunks made in reverse order (they share nothing) and joined: the stream the pieces of
// the same size give, whatever bit each chunk ends on. Chunks shorter than the window
// reach back across several before them; an empty input is one empty final chunk.
TEST(LZHCompress, ChunksJoinIntoThePiecesStream) {
  std::vector<uint8_t> repeated = Seeded(20000, 4, 8);
  const std::vector<uint8_t> copy = repeated;
  repeated.insert(repeated.end(), copy.begin(), copy.end());
  const std::vector<uint8_t> text = Inputs().back().second, empty;
  const struct {
    const char *Name;
    const std::vector<uint8_t> &Data;
    size_t ChunkBytes;
  } cases[] = {
      {"empty", empty, 4096},
      {"one chunk", text, text.size()},
      {"one chunk and one byte", text, text.size() - 1},
      {"chunks of 4 KiB", repeated, 4096},
      {"chunks of 20000 bytes (a whole number)", repeated, 20000},
      {"chunks of 30001 bytes", repeated, 30001},
      {"text in chunks of 65537 bytes", text, 65537},
  };
  for (const auto &c : cases) {
    for (int level : {1, 6, 9}) {
      SCOPED_TRACE(std::string(c.Name) + " at level " + std::to_string(level));
      const size_t size = c.Data.size();
      std::vector<TLZHChunk> chunks((size + c.ChunkBytes - 1) / c.ChunkBytes + (size == 0));
      for (size_t k = chunks.size(); k-- > 0;) {
        const size_t begin = k * c.ChunkBytes, n = std::min(c.ChunkBytes, size - begin);
        chunks[k] = LZHCompressChunk(c.Data.data() + begin, n, std::min(begin, LZHChunkHistoryBytes),
                                     k + 1 == chunks.size(), level);
        EXPECT_EQ(chunks[k].InputBytes, n);
        EXPECT_EQ(chunks[k].Bits.size(), (chunks[k].BitCount + 7) / 8);
      }
      const std::vector<uint8_t> joined = LZHJoinChunks(std::move(chunks));
      TMemoryStream pieces;
      LZHCompressInPieces(c.Data.data(), size, pieces, level, c.ChunkBytes);
      EXPECT_TRUE(joined == std::vector<uint8_t>(pieces.Memory(), pieces.Memory() + pieces.Size()));
      const TExpandResult r = ExpandReference(joined);
      EXPECT_EQ(r.Error, "");
      EXPECT_TRUE(r.Output == c.Data);
    }
  }
}

TEST(LZHCompress, IncompressibleInputGrowsLittle) {
  const std::vector<uint8_t> data = Seeded(1 << 20, 99);
  for (int level : {1, 6, 9}) {
    const size_t size = Compress(data, level).size();
    EXPECT_LE(size, data.size() + data.size() / 200 + 64) << "level " << level;
  }
}

TEST(LZHCompress, ProgressReachesTheEnd) {
  const std::vector<uint8_t> data = Seeded(3 << 20, 5, 2);
  uint64_t last = 0;
  int calls = 0;
  TMemoryStream out;
  LZHCompress(data.data(), data.size(), out, 6, [&](uint64_t done, uint64_t total) {
    EXPECT_EQ(total, data.size());
    EXPECT_GE(done, last);
    last = done;
    ++calls;
  });
  EXPECT_EQ(last, data.size());
  EXPECT_GE(calls, 3) << "one report per region of a MiB";
}

}  // namespace
