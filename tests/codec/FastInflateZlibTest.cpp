// The fast decoder against the reference over zlib's streams of the corpus: levels,
// strategies and small blocks (hundreds of blocks, so every per-block position counts),
// long blocks before blocks of many matches, then sampled bit flips and truncations of a
// many-block stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include "Corpus.h"
#include "FastDiff.h"
#include "ZlibPeer.h"

namespace {

struct TConfig {
  int level, strategy, memLevel;
};
const TConfig Configs[] = {{1, Z_DEFAULT_STRATEGY, 8}, {6, Z_DEFAULT_STRATEGY, 8},
                           {9, Z_DEFAULT_STRATEGY, 1}, {6, Z_FIXED, 8},
                           {6, Z_HUFFMAN_ONLY, 8},     {6, Z_RLE, 2}};

std::vector<uint8_t> Framed(const std::vector<uint8_t> &data, const TConfig &c) {
  const std::vector<uint8_t> raw = DeflateRaw(data, c.level, c.strategy, c.memLevel);
  const TPeerInflate peer = InflateRawPeer(raw.data(), raw.size());
  if (!peer.Ok || peer.HasStoredBlock) return {};
  return FramePayload(raw, peer.BitLength, PayloadCrc(data));
}

TEST(FastInflateZlib, CorpusStreamsAgree) {
  int compared = 0;
  for (const TCorpusFile &f : LoadCorpus(4u << 20))
    for (const TConfig &c : Configs) {
      const std::vector<uint8_t> stream = Framed(f.Data, c);
      if (stream.empty()) continue;
      const TDiffRun ref = RunReference(stream.data(), stream.size());
      ASSERT_EQ(ref.Error, "") << f.Name;
      EXPECT_EQ(FastDiffers(ref, RunFast(stream.data(), stream.size())), "")
          << f.Name << " level " << c.level << " strategy " << c.strategy;
      ++compared;
    }
  EXPECT_GE(compared, 20);
}

// Blocks after a long one take their tables with pairs of literals even where matches
// abound: runs that fill a block of 512 items (132 KiB of 258-byte matches) each, then
// 16 KiB of a DLL.
TEST(FastInflateZlib, MatchBlocksAfterLongBlocksAgree) {
  std::vector<uint8_t> dll;
  for (const TCorpusFile &f : LoadCorpus(4u << 20))
    if (f.Data.size() > dll.size() && f.Name.find(".dll") != std::string::npos) dll = f.Data;
  ASSERT_GE(dll.size(), 64u << 10);
  std::vector<uint8_t> data;
  for (size_t k = 0; k < 4; ++k) {
    data.insert(data.end(), 140 << 10, static_cast<uint8_t>(k));
    data.insert(data.end(), dll.begin() + k * (16 << 10), dll.begin() + (k + 1) * (16 << 10));
  }
  const std::vector<uint8_t> stream = Framed(data, {6, Z_DEFAULT_STRATEGY, 3});
  ASSERT_FALSE(stream.empty());
  const TDiffRun ref = RunReference(stream.data(), stream.size());
  ASSERT_EQ(ref.Error, "");
  EXPECT_EQ(FastDiffers(ref, RunFast(stream.data(), stream.size())), "");
}

TEST(FastInflateZlib, DamagedManyBlockStream) {
  std::vector<uint8_t> text;
  for (const TCorpusFile &f : LoadCorpus(0))
    if (f.Name == "GPL-3") text = f.Data;
  ASSERT_FALSE(text.empty());
  text.resize(8000);
  for (const TConfig &c : {TConfig{9, Z_DEFAULT_STRATEGY, 1}, TConfig{6, Z_FIXED, 1}}) {
    const std::vector<uint8_t> stream = Framed(text, c);
    ASSERT_FALSE(stream.empty());
    for (size_t bit = 0; bit < stream.size() * 8; bit += 3) {
      std::vector<uint8_t> bytes = stream;
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      ASSERT_EQ(FastDiffers(bytes), "") << "flip " << bit;
    }
    for (size_t n = 0; n <= stream.size(); n += 7) ASSERT_EQ(FastDiffers(stream.data(), n), "") << "cut " << n;
  }
}

}  // namespace
