// Conformance against zlib as the producer: every raw stream zlib makes from the corpus,
// at several levels and strategies, framed as a payload, decodes byte-exact with as many
// blocks as zlib wrote. Streams holding a stored block are outside the format: skipped.
#include <gtest/gtest.h>
#include <zlib.h>

#include "Corpus.h"
#include "Payload.h"
#include "ZlibPeer.h"

namespace {

struct TConfig {
  const char *name;
  int level, strategy, memLevel;
};

const TConfig Configs[] = {
    {"level 1", 1, Z_DEFAULT_STRATEGY, 8},
    {"level 6", 6, Z_DEFAULT_STRATEGY, 8},
    {"level 9", 9, Z_DEFAULT_STRATEGY, 9},
    {"filtered", 6, Z_FILTERED, 8},
    {"fixed", 6, Z_FIXED, 8},
    {"huffman only", 6, Z_HUFFMAN_ONLY, 8},
    {"rle", 6, Z_RLE, 8},
    {"small blocks", 9, Z_DEFAULT_STRATEGY, 1},
};

// Decodes one zlib stream of Data framed as a payload; false when it was skipped.
bool ExpectDecodes(const std::vector<uint8_t> &data, const TConfig &c, const std::string &name) {
  const std::vector<uint8_t> raw = DeflateRaw(data, c.level, c.strategy, c.memLevel);
  const TPeerInflate peer = InflateRawPeer(raw.data(), raw.size());
  EXPECT_TRUE(peer.Ok && peer.Output == data) << name << " / " << c.name << ": zlib's own round trip";
  if (peer.HasStoredBlock) return false;
  const TExpandResult r = ExpandReference(FramePayload(raw, peer.BitLength, PayloadCrc(data)));
  EXPECT_EQ(r.Error, "") << name << " / " << c.name;
  EXPECT_TRUE(r.Output == data) << name << " / " << c.name << ": output differs";
  EXPECT_EQ(r.Blocks, static_cast<int>(peer.BlockTypes.size())) << name << " / " << c.name;
  return true;
}

TEST(ZlibConformance, CorpusAtLevelsAndStrategies) {
  const std::vector<TCorpusFile> corpus = LoadCorpus();
  ASSERT_GE(corpus.size(), 8u);
  int decoded = 0, skipped = 0;
  for (const TCorpusFile &f : corpus)
    for (const TConfig &c : Configs) (ExpectDecodes(f.Data, c, f.Name) ? decoded : skipped)++;
  RecordProperty("decoded", decoded);
  RecordProperty("skipped", skipped);
  // Only incompressible input (the random file) should fall back to stored blocks.
  EXPECT_LE(skipped, static_cast<int>(std::size(Configs)) + 2) << decoded << " decoded";
}

// 256 random letters of a 16-letter alphabet (compressible, so no stored block) repeated
// 64 times, with blocks of about 128 symbols (memLevel 1): the first repetition spans
// blocks of literals and every later block is made of matches at distance 256 that reach
// back into earlier blocks. Then a text body cut into small blocks.
TEST(ZlibConformance, ManyBlocksWithMatchesAcrossBlocks) {
  std::vector<uint8_t> unit(256);
  uint32_t state = 7;
  for (uint8_t &b : unit) b = static_cast<uint8_t>('a' + ((state = state * 1103515245u + 12345u) >> 28));
  std::vector<uint8_t> data;
  for (int i = 0; i < 64; ++i) data.insert(data.end(), unit.begin(), unit.end());
  const std::vector<uint8_t> raw = DeflateRaw(data, 9, Z_DEFAULT_STRATEGY, 1);
  const TPeerInflate peer = InflateRawPeer(raw.data(), raw.size());
  ASSERT_TRUE(peer.Ok);
  ASSERT_FALSE(peer.HasStoredBlock);
  EXPECT_GE(peer.BlockTypes.size(), 3u);
  const TExpandResult r = ExpandReference(FramePayload(raw, peer.BitLength, PayloadCrc(data)));
  EXPECT_EQ(r.Error, "");
  EXPECT_TRUE(r.Output == data);

  std::vector<uint8_t> text;
  for (const TCorpusFile &f : LoadCorpus(0))
    if (f.Name == "GPL-3" || f.Name == "records") text.insert(text.end(), f.Data.begin(), f.Data.end());
  const std::vector<uint8_t> raw2 = DeflateRaw(text, 9, Z_DEFAULT_STRATEGY, 1);
  const TPeerInflate peer2 = InflateRawPeer(raw2.data(), raw2.size());
  ASSERT_TRUE(peer2.Ok);
  EXPECT_GT(peer2.BlockTypes.size(), 100u);
  const TExpandResult r2 = ExpandReference(FramePayload(raw2, peer2.BitLength, PayloadCrc(text)));
  EXPECT_EQ(r2.Error, "");
  EXPECT_TRUE(r2.Output == text);
  EXPECT_EQ(r2.Blocks, static_cast<int>(peer2.BlockTypes.size()));
}

}  // namespace
