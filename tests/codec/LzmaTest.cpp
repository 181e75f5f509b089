// The LZMA2 decoder and the x86 converter on their own: streams liblzma made once
// (tests/codec/lzma/, see MakeLzmaFixtures.cpp), chunks built by hand, and damage.
// Portable: runs in every tree, also those without liblzma (LzmaPeerTest has it live).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corpus.h"
#include "LzmaCases.h"

using namespace lzmacases;

namespace {

std::vector<uint8_t> Fixture(const char *Name) {
  return ReadFileBytes(std::string(VESTREL_LZMA_FIXTURES) + "/" + Name + ".lzma2");
}

std::string ErrorOf(const std::vector<uint8_t> &Stream, uint32_t Dictionary = 1u << 16) {
  try {
    DecodeLzma2(Stream, Dictionary, false);
  } catch (const ELzmaError &e) {
    return e.Message();
  }
  return "";
}

TEST(Lzma2Fixtures, DecodeWholeAndChunkByChunk) {
  for (const TLzmaFixture &f : LzmaFixtures()) {
    SCOPED_TRACE(std::string(f.Name) + ": " + f.Reaches);
    const std::vector<uint8_t> stream = Fixture(f.Name);
    ASSERT_FALSE(stream.empty()) << "fixture missing";
    const std::vector<uint8_t> want = Joined(f.Pieces);
    bool ended = false;
    EXPECT_EQ(DecodeLzma2(stream, f.DictionaryBytes, f.X86, {}, &ended), want);
    EXPECT_TRUE(ended);
    // Every chunk in a Decode call of its own: the window, state and model run on.
    std::vector<size_t> cuts = ChunkEnds(stream);
    cuts.pop_back();
    EXPECT_EQ(DecodeLzma2(stream, f.DictionaryBytes, f.X86, cuts), want);
  }
}

TEST(Lzma2Fixtures, ProgressAndCountsPerCall) {
  const std::vector<uint8_t> stream = Fixture("pieces");
  const std::vector<size_t> ends = ChunkEnds(stream);
  TCollectingSink sink;
  TLzma2Decoder decoder(1u << 16);
  std::vector<int64_t> seen;
  const int64_t out = decoder.Decode(stream.data(), stream.size(), sink, [&](int64_t at) { seen.push_back(at); });
  EXPECT_EQ(out, static_cast<int64_t>(sink.Bytes.size()));
  EXPECT_EQ(sink.Bytes.size(), Joined(LzmaFixtures().back().Pieces).size());
  EXPECT_EQ(std::vector<int64_t>(ends.begin(), ends.end()), seen);
}

TEST(Lzma2Fixtures, OutputLimit) {
  const std::vector<uint8_t> stream = Fixture("text");
  for (int64_t limit : {int64_t{0}, int64_t{100}, int64_t{23999}}) {
    TCollectingSink sink;
    TLzma2Decoder decoder(1u << 16);
    EXPECT_THROW(decoder.Decode(stream.data(), stream.size(), sink, {}, limit), EPayloadTooLarge) << limit;
    EXPECT_LE(static_cast<int64_t>(sink.Bytes.size()), limit);
  }
  TCollectingSink sink;
  TLzma2Decoder decoder(1u << 16);
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), sink, {}, 24000), 24000);
}

// Damage never gets past the decoder's own errors: every cut (within a chunk: an error; at
// a chunk's end: a piece that decodes, not ended), and bit flips over every fixture.
TEST(Lzma2Fixtures, CutsAndFlipsEndInDefinedErrors) {
  for (const TLzmaFixture &f : LzmaFixtures()) {
    SCOPED_TRACE(f.Name);
    const std::vector<uint8_t> stream = Fixture(f.Name);
    const std::vector<size_t> ends = ChunkEnds(stream);
    for (size_t n = 0; n < stream.size(); n += 1 + n / 64) {
      const std::vector<uint8_t> cut(stream.begin(), stream.begin() + n);
      bool atChunkEnd = n == 0;
      for (size_t e : ends) atChunkEnd |= e == n;
      bool ended = true;
      try {
        DecodeLzma2(cut, f.DictionaryBytes, f.X86, {}, &ended);
        EXPECT_TRUE(atChunkEnd) << "cut " << n << " decoded";
        EXPECT_FALSE(ended);
      } catch (const ELzmaError &) {
        EXPECT_FALSE(atChunkEnd) << "cut " << n << " failed";
      }
    }
    for (size_t bit = 0; bit < stream.size() * 8; bit += 1 + bit / 97) {
      std::vector<uint8_t> bytes = stream;
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      try {
        DecodeLzma2(bytes, f.DictionaryBytes, f.X86);
      } catch (const ELzmaError &) {
      } catch (const EPayloadTooLarge &) {
      }
    }
  }
}

// Chunks by hand. LZMA chunks: E0 = dictionary reset + properties, 5D = lc3 lp0 pb2.
struct THandCase {
  const char *Name;
  std::vector<uint8_t> Stream;
  const char *Error;  // nullptr: decodes to Output
  std::string Output;
};

const THandCase HandCases[] = {
    {"empty input", {}, nullptr, ""},
    {"end marker only", {0x00}, nullptr, ""},
    {"uncompressed, dictionary reset", {0x01, 0x00, 0x02, 'a', 'b', 'c', 0x00}, nullptr, "abc"},
    {"uncompressed twice", {0x01, 0x00, 0x00, 'x', 0x02, 0x00, 0x01, 'y', 'z', 0x00}, nullptr, "xyz"},
    {"uncompressed, dictionary reset again", {0x01, 0x00, 0x00, 'x', 0x01, 0x00, 0x00, 'y'}, nullptr, "xy"},
    {"first chunk without dictionary reset", {0x02, 0x00, 0x00, 'x'}, "reset", ""},
    {"control 03", {0x01, 0x00, 0x00, 'x', 0x03}, "control", ""},
    {"control 7F", {0x7F, 0x00, 0x00, 'x'}, "control", ""},
    {"uncompressed data cut short", {0x01, 0x00, 0x05, 'a', 'b'}, "ends inside", ""},
    {"header cut short", {0x01, 0x00}, "ends inside", ""},
    {"LZMA header cut short", {0xE0, 0x00, 0x00, 0x00, 0x04}, "ends inside", ""},
    {"LZMA chunk without dictionary reset first", {0xC0, 0, 0, 0, 4, 0x5D, 0, 0, 0, 0, 0}, "reset", ""},
    {"LZMA chunk without properties after a dictionary reset",
     {0x01, 0x00, 0x00, 'x', 0xA0, 0, 0, 0, 4, 0, 0, 0, 0, 0},
     "reset", ""},
    {"properties 225", {0xE0, 0, 0, 0, 4, 225, 0, 0, 0, 0, 0}, "properties", ""},
    {"lc + lp = 5", {0xE0, 0, 0, 0, 4, 4 + 9 * 1, 0, 0, 0, 0, 0}, "properties", ""},
    {"packed size under the coder's 5 bytes", {0xE0, 0, 0, 0, 3, 0x5D, 0, 0, 0, 0}, "packed", ""},
    {"range coder's first byte not zero", {0xE0, 0, 0, 0, 4, 0x5D, 1, 0, 0, 0, 0}, "packed", ""},
    // One literal 0x00: 9 bits of probability one half take the range under 2^24 once, so
    // the coder reads 6 bytes in all, and the code must be zero at the end.
    {"one zero literal", {0xE0, 0, 0, 0, 5, 0x5D, 0, 0, 0, 0, 0, 0, 0x00}, nullptr, std::string(1, '\0')},
    {"code left over", {0xE0, 0, 0, 0, 5, 0x5D, 0, 0, 0, 0, 0, 1, 0x00}, "packed", ""},
    {"packed size smaller than used", {0xE0, 0, 0, 0, 4, 0x5D, 0, 0, 0, 0, 0, 0x00}, "packed", ""},
    {"packed size larger than used", {0xE0, 0, 0, 0, 6, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0x00}, "packed", ""},
    {"data after the end marker", {0x01, 0x00, 0x00, 'x', 0x00, 0x00}, "after the end", ""},
};

TEST(Lzma2Hand, Cases) {
  for (const THandCase &c : HandCases) {
    SCOPED_TRACE(c.Name);
    if (c.Error == nullptr) {
      EXPECT_EQ(DecodeLzma2(c.Stream, 4096, false), std::vector<uint8_t>(c.Output.begin(), c.Output.end()));
    } else {
      const std::string error = ErrorOf(c.Stream);
      EXPECT_NE(error.find(c.Error), std::string::npos) << "'" << error << "'";
    }
  }
}

// A piece may end between chunks and the next call goes on; Ended only after the marker.
TEST(Lzma2Hand, PiecesAcrossCalls) {
  TCollectingSink sink;
  TLzma2Decoder decoder(4096);
  const uint8_t a[] = {0x01, 0x00, 0x01, 'h', 'i'};
  const uint8_t b[] = {0x02, 0x00, 0x00, '!'};
  const uint8_t c[] = {0x00};
  EXPECT_EQ(decoder.Decode(a, sizeof a, sink), 2);
  EXPECT_FALSE(decoder.Ended());
  EXPECT_EQ(decoder.Decode(b, sizeof b, sink), 1);
  EXPECT_EQ(decoder.Decode(c, 0, sink), 0);
  EXPECT_EQ(decoder.Decode(c, sizeof c, sink), 0);
  EXPECT_TRUE(decoder.Ended());
  EXPECT_EQ(std::string(sink.Bytes.begin(), sink.Bytes.end()), "hi!");
  EXPECT_THROW(decoder.Decode(b, sizeof b, sink), ELzmaError);
}

// A dictionary past the largest is refused before anything is allocated: the ring's
// size must not wrap (0xFFFFFFA1 would round to a ring of 0xFFFFFFF0 plus the slack).
TEST(Lzma2Hand, DictionaryTooLarge) {
  for (uint32_t dict : {MaxLzmaDictionaryBytes + 1, 0xFFFFFFA1u, 0xFFFFFFFFu})
    EXPECT_THROW(TLzma2Decoder decoder(dict), ELzmaError) << dict;
}

// The ring wraps inside uncompressed chunks too (a 4 KiB dictionary, 3 chunks of 3000).
TEST(Lzma2Hand, UncompressedChunksWrapTheRing) {
  const std::vector<uint8_t> data = Random(9000, 21);
  std::vector<uint8_t> stream;
  for (size_t k = 0; k < 3; ++k) {
    stream.insert(stream.end(), {static_cast<uint8_t>(k == 0 ? 1 : 2), 0x0B, 0xB7});  // 3000 - 1
    stream.insert(stream.end(), data.begin() + 3000 * k, data.begin() + 3000 * (k + 1));
  }
  stream.push_back(0);
  EXPECT_EQ(DecodeLzma2(stream, 4096, false), data);
}

// The x86 converter does not depend on how its input is cut: one byte per Put (the
// smallest window a decoder could hand out) and every two-way split give the same bytes.
TEST(X86Sink, CutsDoNotMatter) {
  const std::vector<uint8_t> code = X86Like(3000, 31);
  TCollectingSink whole;
  TX86Sink x86(whole);
  x86.Put(code.data(), code.size());
  x86.Finish();
  ASSERT_EQ(whole.Bytes.size(), code.size());
  EXPECT_NE(whole.Bytes, code);

  TCollectingSink bytewise;
  TX86Sink x86b(bytewise);
  for (uint8_t b : code) x86b.Put(&b, 1);
  x86b.Finish();
  EXPECT_EQ(bytewise.Bytes, whole.Bytes);

  for (size_t cut = 0; cut <= 200; ++cut) {
    TCollectingSink two;
    TX86Sink x86c(two);
    x86c.Put(code.data(), cut);
    x86c.Put(code.data() + cut, code.size() - cut);
    x86c.Finish();
    ASSERT_EQ(two.Bytes, whole.Bytes) << cut;
  }
}

// Cases small enough to follow by hand. At offset p an E8 with absolute target t becomes
// t - (p + 5); the last four bytes of a file are never looked at.
TEST(X86Sink, HandCases) {
  struct TCase {
    const char *Name;
    std::vector<uint8_t> In, Out;
  };
  const TCase cases[] = {
      {"call at 0", {0xE8, 0x05, 0x00, 0x00, 0x00}, {0xE8, 0x00, 0x00, 0x00, 0x00}},
      {"jump at 2, backwards", {0x90, 0x90, 0xE9, 0x00, 0x00, 0x00, 0x00}, {0x90, 0x90, 0xE9, 0xF9, 0xFF, 0xFF, 0xFF}},
      {"top byte not 00/FF: left", {0xE8, 0x05, 0x00, 0x00, 0x12}, {0xE8, 0x05, 0x00, 0x00, 0x12}},
      {"too near the end", {0x90, 0xE8, 0x05, 0x00, 0x00}, {0x90, 0xE8, 0x05, 0x00, 0x00}},
      {"bit 24 fills the top byte", {0xE8, 0x04, 0x00, 0x00, 0x00}, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}},
      // E8 at 0 left alone (its top byte 12), E8 at 1 converted: 0x00120006 - 6.
      {"one left alone before", {0xE8, 0xE8, 0x06, 0x00, 0x12, 0x00}, {0xE8, 0xE8, 0x00, 0x00, 0x12, 0x00}},
      // The same, but 0x00010003 - 6 = 0x0000FFFD has 00 over the first one's top byte
      // (bits 16..23): the filter had converted twice, so the inverse runs twice,
      // (0x0000FFFD ^ 0x00FFFFFF) - 6 = 0x00FEFFFC.
      {"converted twice", {0xE8, 0xE8, 0x03, 0x00, 0x01, 0x00}, {0xE8, 0xE8, 0xFC, 0xFF, 0xFE, 0x00}},
      // E9s at 2..5 left alone, 2 and 3 with 00 four bytes on (flagged); 8 is three after 5:
      // only 5 (unflagged) is within reach, so 8 converts: 0x0000E9E9 - 13. (The flags
      // once moved into the opcode half with the gap, and 8 was left alone.)
      {"flags move with their opcodes",
       {0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0, 0, 0xE9, 0xE9, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0},
       {0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0, 0, 0xE9, 0xDC, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Two opcodes left alone within three bytes: the third is left alone too.
      {"two before", {0xE8, 0xE8, 0xE8, 0x01, 0x12, 0x34, 0x00, 0x00}, {0xE8, 0xE8, 0xE8, 0x01, 0x12, 0x34, 0x00, 0x00}},
  };
  for (const TCase &c : cases) {
    TCollectingSink out;
    TX86Sink x86(out);
    x86.Put(c.In.data(), c.In.size());
    x86.Finish();
    EXPECT_EQ(out.Bytes, c.Out) << c.Name;
  }
}

}  // namespace
