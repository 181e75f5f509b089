// ExpandPayload through a window into a sink, judged by the reference decoder: the
// same bytes, check value and block positions as a whole-buffer expansion, with matches
// that reach back across every slide of small windows; on a damaged stream the same error
// at the same block, the sink holding a prefix of the output and never the tail that
// the check value was to vouch for.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "Corpus.h"
#include "Payload.h"
#include "TestBits.h"
#include "ZlibPeer.h"
#include "codec/common/CRC32.h"
#include "codec/deflate/FastInflate.h"
#include "codec/deflate/compress/LZHCompress.h"

namespace {

// Keeps what it is handed, and how many blocks had been reported at each piece.
class TRecordingSink : public TPayloadSink {
public:
  void Put(const uint8_t *Data, size_t Size) override {
    Bytes.insert(Bytes.end(), Data, Data + Size);
    PieceAfterBlocks.push_back(*Blocks);
  }
  std::vector<uint8_t> Bytes;
  std::vector<int> PieceAfterBlocks;
  const int *Blocks = nullptr;
};

struct TSinkRun {
  TExpandResult Result;  // Output: what the sink got
  std::vector<int> PieceAfterBlocks;
  uint32_t Crc = 0;
};

// Through a window of Window bytes made for the run, or through Kept where given.
TSinkRun RunSink(const std::vector<uint8_t> &Stream, int64_t Window, int64_t MaxOutput = INT64_MAX,
                 TMemoryStream *Kept = nullptr) {
  TSinkRun run;
  TRecordingSink sink;
  sink.Blocks = &run.Result.Blocks;
  const auto afterBlock = [&](int64_t position) {
    ++run.Result.Blocks;
    run.Result.Positions.push_back(position);
  };
  try {
    const uint8_t *data = Stream.data();
    const int64_t size = static_cast<int64_t>(Stream.size());
    run.Crc = Kept ? ExpandPayload(data, size, sink, *Kept, afterBlock, MaxOutput)
                   : ExpandPayload(data, size, sink, afterBlock, MaxOutput, Window);
  } catch (const Exception &e) {
    run.Result.Error = e.Message();
  }
  run.Result.Output = std::move(sink.Bytes);
  run.PieceAfterBlocks = std::move(sink.PieceAfterBlocks);
  return run;
}

// The windows: the smallest (a slide every 96 KiB), an odd size, and the default.
const int64_t Windows[] = {MinPayloadWindowBytes, 3 * MinPayloadWindowBytes / 2 + 4097, PayloadWindowBytes};

// Compares a sink run with the reference's: equal when the stream is sound; after an
// error, the same error and positions, and the sink's bytes a prefix of the reference's
// output that stops short of the last block's.
std::string SinkDiffers(const TExpandResult &Ref, const TSinkRun &Run) {
  std::string d;
  if (Ref.Error != Run.Result.Error) d += "error '" + Ref.Error + "' vs '" + Run.Result.Error + "'; ";
  if (Ref.Positions != Run.Result.Positions) d += "positions; ";
  const std::vector<uint8_t> &got = Run.Result.Output;
  if (Ref.Error.empty()) {
    if (got != Ref.Output) d += "output " + std::to_string(got.size()) + " vs " + std::to_string(Ref.Output.size());
  } else if (got.size() > Ref.Output.size() || !std::equal(got.begin(), got.end(), Ref.Output.begin())) {
    d += "the sink's bytes are no prefix of the reference's output";
  }
  return d;
}

std::vector<uint8_t> ZlibFramed(const std::vector<uint8_t> &Data, int Level, int Strategy) {
  const std::vector<uint8_t> raw = DeflateRaw(Data, Level, Strategy);
  const TPeerInflate peer = InflateRawPeer(raw.data(), raw.size());
  if (!peer.Ok || peer.HasStoredBlock) return {};
  return FramePayload(raw, peer.BitLength, PayloadCrc(Data));
}

// A megabyte of the corpus's binaries and texts, then a run of zeros: long matches of
// every distance that straddle the slides. (Not its random bytes, which zlib would store.)
std::vector<uint8_t> MixedData() {
  std::vector<uint8_t> data;
  for (const TCorpusFile &f : LoadCorpus(1u << 20))
    if (f.Name != "random") data.insert(data.end(), f.Data.begin(), f.Data.end());
  data.resize(data.size() + 300000, 0);
  return data;
}

TEST(PayloadWindow, StreamsOfEveryProducerAgreeWithTheReference) {
  const std::vector<uint8_t> data = MixedData();
  ASSERT_GT(data.size(), size_t{4} * MinPayloadWindowBytes);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
  for (int level : {1, 9}) streams.push_back({"ours " + std::to_string(level), LZHCompress(data.data(), data.size(), level)});
  for (auto [level, strategy] : {std::pair{1, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},
                                 {6, Z_HUFFMAN_ONLY}, {6, Z_RLE}})
    streams.push_back({"zlib " + std::to_string(level) + "/" + std::to_string(strategy),
                       ZlibFramed(data, level, strategy)});
  for (const auto &[name, stream] : streams) {
    ASSERT_FALSE(stream.empty()) << name;
    const TExpandResult ref = ExpandReference(stream);
    ASSERT_EQ(ref.Error, "") << name;
    for (int64_t window : Windows) {
      const TSinkRun run = RunSink(stream, window);
      EXPECT_EQ(SinkDiffers(ref, run), "") << name << ", window " << window;
      EXPECT_EQ(run.Crc, PayloadCrc(data)) << name << ", window " << window;
      if (window < PayloadWindowBytes) {
        EXPECT_GT(run.PieceAfterBlocks.size(), data.size() / window) << "the window slid as it filled";
      }
    }
  }
}

// Matches of the longest distance, 32768, one after another: after every slide the first
// reaches back to the history's first byte. A fixed block: 32768 seeded literals, then
// copies of 258 bytes from 32768 back.
TEST(PayloadWindow, MatchesOfTheLongestDistanceAcrossSlides) {
  constexpr int kPeriod = 32768, kMatches = 3000;
  TTestBits w;
  w.Magic().Header(true, 1);
  std::vector<uint8_t> expected;
  uint32_t seed = 7;
  for (int i = 0; i < kPeriod; ++i) {
    seed = seed * 1103515245 + 12345;
    expected.push_back(static_cast<uint8_t>(seed >> 24));
    w.Lit(expected.back());
  }
  for (int m = 0; m < kMatches; ++m) {
    w.Lit(285).Dist(29).Field(kPeriod - 24577, 13);  // length 258, distance 24577 + 8191
    for (int k = 0; k < 258; ++k) expected.push_back(expected[expected.size() - kPeriod]);
  }
  w.Lit(256).Check(PayloadCrc(expected));
  const std::vector<uint8_t> stream = w.Finish();
  const TExpandResult ref = ExpandReference(stream);
  ASSERT_EQ(ref.Error, "");
  ASSERT_EQ(ref.Output, expected);
  for (int64_t window : {MinPayloadWindowBytes, MinPayloadWindowBytes + 1, MinPayloadWindowBytes + 129 * 258 / 2})
    EXPECT_EQ(SinkDiffers(ref, RunSink(stream, window)), "") << "window " << window;
}

// A payload that fits the window reaches the sink once, after its last block; one that
// does not reaches it in pieces as it goes, but its last piece only after its check value
// matched: with a wrong check value the sink never sees it.
TEST(PayloadWindow, TheTailWaitsForTheCheckValue) {
  const std::vector<uint8_t> data = MixedData();
  std::vector<uint8_t> stream = LZHCompress(data.data(), data.size(), 6);
  const TSinkRun whole = RunSink(stream, int64_t{4} << 20);
  EXPECT_EQ(whole.Result.Error, "");
  EXPECT_EQ(whole.PieceAfterBlocks, std::vector<int>{whole.Result.Blocks}) << "one piece, after the last block";

  const TSinkRun slid = RunSink(stream, MinPayloadWindowBytes);
  EXPECT_GT(slid.PieceAfterBlocks.size(), 2u);
  EXPECT_EQ(slid.PieceAfterBlocks.back(), slid.Result.Blocks);

  stream[stream.size() - 4] ^= 1;  // the check value's top byte (then two zero bytes)
  const TExpandResult ref = ExpandReference(stream);
  ASSERT_EQ(ref.Error, SCrcError);
  for (int64_t window : Windows) {
    const TSinkRun run = RunSink(stream, window);
    EXPECT_EQ(SinkDiffers(ref, run), "") << "window " << window;
    EXPECT_LT(run.Result.Output.size(), data.size()) << "window " << window;
  }
}

// Every kind of damage, in a many-block stream through the smallest window: the
// reference's error at the reference's block.
TEST(PayloadWindow, DamagedStreamsFailAsTheReferenceDoes) {
  std::vector<uint8_t> data = MixedData();
  data.resize(400000);
  const std::vector<uint8_t> stream = ZlibFramed(data, 9, Z_DEFAULT_STRATEGY);
  ASSERT_FALSE(stream.empty());
  for (size_t bit = 16; bit < stream.size() * 8; bit += stream.size() * 8 / 97) {
    std::vector<uint8_t> bytes = stream;
    bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    ASSERT_EQ(SinkDiffers(ExpandReference(bytes), RunSink(bytes, MinPayloadWindowBytes)), "") << "flip " << bit;
  }
  for (size_t n = 0; n < stream.size(); n += stream.size() / 13) {
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n));
    ASSERT_EQ(SinkDiffers(ExpandReference(cut), RunSink(cut, MinPayloadWindowBytes)), "") << "cut " << n;
  }
}

// The limit counts every byte handed out, not the window's: the sink never gets more.
TEST(PayloadWindow, TheLimitCountsTheWholeOutput) {
  const std::vector<uint8_t> data = MixedData();
  const std::vector<uint8_t> stream = LZHCompress(data.data(), data.size(), 6);
  const int64_t size = static_cast<int64_t>(data.size());
  for (int64_t limit : {size, size - 1, int64_t{500000}, MinPayloadWindowBytes - 1}) {
    const TSinkRun run = RunSink(stream, MinPayloadWindowBytes, limit);
    EXPECT_EQ(run.Result.Error, limit < size ? "Payload expands past " + std::to_string(limit) + " bytes" : "");
    EXPECT_LE(static_cast<int64_t>(run.Result.Output.size()), limit);
  }
}

// One window kept from payload to payload, as the launcher keeps it: each payload comes
// out as the reference makes it, whatever came before. The bytes of the payload before are
// still in the window, and a match that reaches back before its own payload's first byte
// must fail as the reference fails, not copy them.
TEST(PayloadWindow, AKeptWindowServesPayloadAfterPayload) {
  const std::vector<uint8_t> data = MixedData();
  const std::vector<uint8_t> large = LZHCompress(data.data(), data.size(), 6);
  const std::vector<uint8_t> small = ZlibFramed(std::vector<uint8_t>(data.begin(), data.begin() + 5000), 9,
                                                Z_DEFAULT_STRATEGY);
  const std::vector<uint8_t> damaged = [&] {
    std::vector<uint8_t> bytes = large;
    bytes[bytes.size() / 2] ^= 0x10;
    return bytes;
  }();
  TTestBits w;  // "ab", then a match of 3 from 3 back: before the payload's first byte
  w.Magic().Header(true, 1).Lit('a').Lit('b').Lit(257).Dist(2).Lit(256).Check(0);
  const std::vector<uint8_t> reachesBack = w.Finish();
  TMemoryStream kept;
  for (const std::vector<uint8_t> *stream : {&large, &small, &damaged, &reachesBack, &small, &large}) {
    const TExpandResult ref = ExpandReference(*stream);
    EXPECT_EQ(SinkDiffers(ref, RunSink(*stream, 0, INT64_MAX, &kept)), "") << "payload of " << stream->size();
  }
  EXPECT_EQ(ExpandReference(reachesBack).Error, SIncorrectFormat);
  EXPECT_EQ(kept.Capacity(), PayloadWindowBytes) << "taken once, never grown";
}

}  // namespace
