// Every stream the compressor writes, whole or joined from chunks, judged by zlib: with
// the magic number stripped, zlib's raw inflate must reproduce the input from Huffman
// blocks only, and the stream must be exactly those DEFLATE bits framed as a payload
// (check value right behind the final end-of-block code, zero bits to the byte boundary,
// two zero bytes).
#include <gtest/gtest.h>

#include <algorithm>

#include "Corpus.h"
#include "Payload.h"
#include "ZlibPeer.h"
#include "codec/deflate/compress/LZHCompress.h"

namespace {

void ExpectStreamJudgedByZlib(const std::vector<uint8_t> &stream, const std::vector<uint8_t> &data,
                              const std::string &what) {
  ASSERT_GE(stream.size(), 2u) << what;
  const TPeerInflate peer = InflateRawPeer(stream.data() + 2, stream.size() - 2);
  ASSERT_TRUE(peer.Ok) << what << ": zlib rejects the stream";
  EXPECT_TRUE(peer.Output == data) << what << ": zlib's output differs";
  EXPECT_FALSE(peer.HasStoredBlock) << what;
  for (int type : peer.BlockTypes) EXPECT_TRUE(type == 1 || type == 2) << what;
  const std::vector<uint8_t> raw(stream.begin() + 2, stream.end());
  EXPECT_TRUE(FramePayload(raw, peer.BitLength, PayloadCrc(data)) == stream)
      << what << ": check value or tail not where the framing puts them";
  const TExpandResult own = ExpandReference(stream);
  EXPECT_EQ(own.Error, "") << what;
  EXPECT_TRUE(own.Output == data) << what << ": our decoder's output differs";
}

void ExpectJudgedByZlib(const std::vector<uint8_t> &data, int level, const std::string &name) {
  ExpectStreamJudgedByZlib(LZHCompress(data.data(), data.size(), level), data,
                           name + " at level " + std::to_string(level));
}

TEST(CompressJudgedByZlib, CorpusAtEveryLevel) {
  const std::vector<TCorpusFile> corpus = LoadCorpus();
  ASSERT_GE(corpus.size(), 8u);
  for (const TCorpusFile &file : corpus)
    for (int level = LZHMinLevel; level <= LZHMaxLevel; ++level) ExpectJudgedByZlib(file.Data, level, file.Name);
}

// Skewed statistics make Huffman codes longer than 15 bits, so the limited codes
// (and their header) are what zlib judges here.
TEST(CompressJudgedByZlib, LengthLimitedCodes) {
  std::vector<uint8_t> data;
  for (int symbol = 0; symbol < 20; ++symbol)
    data.insert(data.end(), size_t{1} << symbol, static_cast<uint8_t>('A' + symbol));
  // Shuffle deterministically so that no long matches hide the statistics.
  uint32_t state = 1;
  for (size_t i = data.size() - 1; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    std::swap(data[i], data[state % (i + 1)]);
  }
  for (int level : {1, 6, 9}) ExpectJudgedByZlib(data, level, "skewed letters");
}

// Chunks compressed apart and joined at whatever bit each one ends on: one stream, its
// check value combined from the chunks' own.
TEST(CompressJudgedByZlib, JoinedChunks) {
  const std::vector<TCorpusFile> corpus = LoadCorpus();
  for (const TCorpusFile &file : corpus)
    for (size_t chunkBytes : {size_t{5000}, size_t{65536} + 3})
      for (int level : {2, 6, 9}) {
        const size_t size = file.Data.size();
        std::vector<TLZHChunk> chunks;
        size_t begin = 0;
        do {
          const size_t n = std::min(chunkBytes, size - begin);
          chunks.push_back(LZHCompressChunk(file.Data.data() + begin, n, std::min(begin, LZHChunkHistoryBytes),
                                            begin + n == size, level));
          begin += n;
        } while (begin < size);
        ExpectStreamJudgedByZlib(
            LZHJoinChunks(std::move(chunks)), file.Data,
            file.Name + " in chunks of " + std::to_string(chunkBytes) + " at level " + std::to_string(level));
      }
}

}  // namespace
