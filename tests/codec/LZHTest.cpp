// TLZHBlock: stream vectors, the framing, every defined error and the
// faults the decoder mends, and robustness against truncated and corrupted streams.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ShortStream.h"
#include "Payload.h"
#include "TestBits.h"
#include "codec/common/CRC32.h"
#include "codec/deflate/reference/LZH.h"

namespace {

uint32_t CrcOf(const std::string &text) {
  return CrcUpdate(text.data(), static_cast<int32_t>(text.size()), 0xFFFFFFFFu);
}

std::string Text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(LZH, StreamVectors) {
  const struct {
    std::vector<uint8_t> bytes;
    std::string output;
  } cases[] = {
      {{0x4C, 0x01, 0x03, 0xFC, 0xFF, 0xFF, 0xFF, 0x03}, ""},                    // end-of-block only
      {{0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81, 0xF9, 0x46, 0x29}, "aaaaaa"},  // 'a', then 5 at distance 1
  };
  for (const auto &c : cases) {
    TExpandResult r = ExpandReference(c.bytes);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(Text(r.Output), c.output);
    EXPECT_EQ(r.Blocks, 1);
  }
}

// One final fixed block: 'a', 'b', 'c', then the given tail of symbols, end of block,
// check value of the expected output.
std::vector<uint8_t> FixedAbc(const std::function<void(TTestBits &)> &tail, const std::string &expected) {
  TTestBits w;
  w.Magic().Header(true, 1).Lit('a').Lit('b').Lit('c');
  tail(w);
  w.Lit(256).Check(CrcOf(expected));
  return w.Finish();
}

struct TErrorCase {
  const char *name;
  std::vector<uint8_t> bytes;
  std::string error;   // expected message
  std::string output;  // output present when the error came
};

TEST(LZH, DefinedErrors) {
  // The second stream vector with the halves of its check value A51BE607 swapped.
  TTestBits sw;
  sw.Magic().Header(true, 1).Lit('a').Lit(259).Dist(0).Lit(256).Field(0xA51B, 16).Field(0xE607, 16);
  const TErrorCase cases[] = {
      {"empty", {}, "End of input stream", ""},
      {"magic only", {0x4C, 0x01}, "End of input stream", ""},
      {"other magic", {0x4D, 0x01, 0x03, 0xFC, 0xFF, 0xFF, 0xFF, 0x03}, "Incorrect format", ""},
      {"single byte 4C", {0x4C}, "Incorrect format", ""},
      {"stored block", TTestBits().Magic().Header(true, 0).Field(0, 40).Finish(), "Unknown algorithm", ""},
      {"type 3", TTestBits().Magic().Header(true, 3).Field(0, 40).Finish(), "Unknown algorithm", ""},
      {"swapped check halves", sw.Finish(), "CRC error", "aaaaaa"},
      {"cut in the check value", {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81}, "End of input stream", "aaaaaa"},
      // Six 9-bit literals make the block end on a byte boundary, so no padding bit can
      // pass for the next block header.
      {"no final block",
       TTestBits().Magic().Header(false, 1).Lit(144).Lit(145).Lit(146).Lit(147).Lit(148).Lit(149).Lit(256).Finish(),
       "End of input stream", "\x90\x91\x92\x93\x94\x95"},
      // Faults the format leaves open: reported as "Incorrect format" where met.
      {"length symbol 286", FixedAbc([](TTestBits &w) { w.Lit(286).Dist(0); }, "abc"), "Incorrect format", "abc"},
      {"length symbol 287", FixedAbc([](TTestBits &w) { w.Lit(287).Dist(0); }, "abc"), "Incorrect format", "abc"},
      {"distance before output", FixedAbc([](TTestBits &w) { w.Lit(257).Dist(3); }, "abc"), "Incorrect format",
       "abc"},  // distance 4 after three bytes
      {"fixed distance code 30", FixedAbc([](TTestBits &w) { w.Lit(257).Dist(30); }, "abc"), "Incorrect format", "abc"},
      {"fixed distance code 31", FixedAbc([](TTestBits &w) { w.Lit(257).Dist(31); }, "abc"), "Incorrect format", "abc"},
  };
  for (const TErrorCase &c : cases) {
    TExpandResult r = ExpandReference(c.bytes);
    EXPECT_EQ(r.Error, c.error) << c.name;
    EXPECT_EQ(Text(r.Output), c.output) << c.name;
  }
}

TEST(LZH, MatchAtFullDistanceAndOverlap) {
  // distance 3 = whole output; length 10 at distance 3 repeats "abc" over itself
  auto bytes = FixedAbc([](TTestBits &w) { w.Lit(264).Dist(2); }, "abcabcabcabca");
  TExpandResult r = ExpandReference(bytes);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(Text(r.Output), "abcabcabcabca");
}

TEST(LZH, BlocksShareOutputAndMagicIsReadOnce) {
  TTestBits w;
  w.Magic().Header(false, 1).Lit('x').Lit('y').Lit('z').Lit(256);
  // Second block: length 6 at distance 3, reaching into the first block.
  w.Header(true, 1).Lit(260).Dist(2).Lit(256).Check(CrcOf("xyzxyzxyz"));
  const std::vector<uint8_t> bytes = w.Finish();

  TCustomMemoryStream in(bytes.data(), bytes.size());
  TBitsStream bits(&in);
  TLZHBlock decoder(&bits);
  TMemoryStream out;
  decoder.ReadBlock(out);
  EXPECT_FALSE(decoder.Last);
  EXPECT_TRUE(decoder.MagicRead);
  EXPECT_EQ(out.Size(), 3);
  decoder.ReadBlock(out);
  EXPECT_TRUE(decoder.Last);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.Memory()), out.Size()), "xyzxyzxyz");
}

TEST(LZH, ResetStartsANewStream) {
  const std::vector<uint8_t> one = {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81, 0xF9, 0x46, 0x29};
  TLZHBlock decoder;
  for (int i = 0; i < 2; ++i) {
    TCustomMemoryStream in(one.data(), one.size());
    TBitsStream bits(&in);
    decoder.Bits = &bits;
    TMemoryStream out;
    decoder.ReadBlock(out);  // reads the magic number again, starts the register afresh
    EXPECT_TRUE(decoder.Last);
    EXPECT_EQ(out.Size(), 6);
    decoder.Reset();
    EXPECT_TRUE(decoder.Last);  // Reset leaves Last alone
  }
}

// Literal/length code: 'a' and 'b' 2 bits, 256 2 bits, 257 2 bits (canonical 00 01 10 11).
std::vector<int> SmallLiterals() {
  std::vector<int> lit(258, 0);
  lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
  return lit;
}

std::vector<uint8_t> Framed(const TTestBits &block, const std::function<void(TTestBits &)> &symbols,
                            const std::string &expected) {
  TTestBits w;
  w.Magic();
  std::vector<uint8_t> head = block.Finish();
  for (size_t i = 0; i < block.BitLength(); ++i) w.Field((head[i / 8] >> (i % 8)) & 1, 1);
  symbols(w);
  w.Check(CrcOf(expected));
  return w.Finish();
}

TEST(LZH, DynamicBlocksAndLazyTables) {
  const struct {
    const char *name;
    std::vector<int> dist;
    std::function<void(TTestBits &)> symbols;
    std::string error, output;
  } cases[] = {
      {"literals only, distance tree without codes",
       {0},
       [](TTestBits &w) { w.Code(0, 2).Code(1, 2).Code(2, 2); },
       "",
       "ab"},
      {"literals only, unused distance tree over-subscribed",
       {1, 1, 1},
       [](TTestBits &w) { w.Code(1, 2).Code(2, 2); },
       "",
       "b"},
      {"match with a distance tree without codes",
       {0},
       [](TTestBits &w) { w.Code(0, 2).Code(3, 2); },
       "List index out of bounds (0)",
       "a"},
      {"match with an over-subscribed distance tree",
       {1, 1, 1},
       [](TTestBits &w) { w.Code(0, 2).Code(3, 2); },
       "Incorrect format",
       "a"},
      {"match, incomplete distance code hits an empty entry",
       {2, 0},
       [](TTestBits &w) { w.Code(0, 2).Code(3, 2).Code(1, 2); },
       "Incorrect format",
       "a"},
      {"match, incomplete distance code decodes its code",
       {2, 0},
       [](TTestBits &w) { w.Code(0, 2).Code(3, 2).Code(0, 2).Code(2, 2); },
       "",
       "aaaa"},
  };
  for (const auto &c : cases) {
    TExpandResult r = ExpandReference(Framed(TTestBits().Dynamic(true, SmallLiterals(), c.dist), c.symbols, c.output));
    EXPECT_EQ(r.Error, c.error) << c.name;
    EXPECT_EQ(Text(r.Output), c.output) << c.name;
  }
}

TEST(LZH, OverSubscribedLiteralTreeIsIncorrectFormat) {
  std::vector<int> lit(257, 1);  // 257 codes of one bit
  TExpandResult r = ExpandReference(Framed(
      TTestBits().Dynamic(true, lit, {0}), [](TTestBits &w) { w.Field(0, 8); }, ""));
  EXPECT_EQ(r.Error, "Incorrect format");
}

TEST(LZH, Hlit31GivesLengthSymbol287ACode) {
  std::vector<int> lit(288, 0);
  lit['a'] = lit[256] = 2;
  lit[287] = 1;  // canonical codes: 287 -> 0, 'a' -> 10, 256 -> 11
  TExpandResult r = ExpandReference(Framed(
      TTestBits().Dynamic(true, lit, {1}), [](TTestBits &w) { w.Code(2, 2).Code(0, 1).Code(0, 1); }, "a"));
  EXPECT_EQ(r.Error, "Incorrect format");
  EXPECT_EQ(Text(r.Output), "a");
}

// A short stream of two blocks (a fixed one, then a dynamic one whose matches reach into
// the first) that zlib produced, framed: every truncation and every single-bit flip must
// decode or end in one of the defined errors, never crash, hang or read out of bounds
// (run under ASan in the asan tree).
TEST(LZH, ShortStreamFixtureDecodes) {
  TExpandResult r = ExpandReference(ShortStream);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Blocks, 2);
  EXPECT_GT(r.Output.size(), ShortStream.size());
}

TEST(LZH, EveryTruncationEndsCleanly) {
  for (size_t n = 0; n < ShortStream.size(); ++n) {
    TExpandResult r = ExpandReference(ShortStream.data(), n);
    EXPECT_TRUE(IsDefinedError(r.Error)) << n << ": " << r.Error;
    // The tail after the check value holds only padding: cutting there still decodes.
    if (r.Error.empty()) {
      EXPECT_GE(n, ShortStream.size() - 3) << n;
    }
  }
}

TEST(LZH, EveryBitFlipEndsCleanly) {
  std::set<std::string> seen;
  for (size_t bit = 0; bit < ShortStream.size() * 8; ++bit) {
    std::vector<uint8_t> bytes = ShortStream;
    bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    TExpandResult r = ExpandReference(bytes);
    ASSERT_TRUE(IsDefinedError(r.Error)) << bit << ": " << r.Error;
    seen.insert(r.Error.rfind("List", 0) == 0 ? "List index" : r.Error);
  }
  // The flips reach the magic, block types, trees, symbols and the check value.
  EXPECT_TRUE(seen.count("Incorrect format"));
  EXPECT_TRUE(seen.count("Unknown algorithm"));
  EXPECT_TRUE(seen.count("CRC error"));
}

}  // namespace
