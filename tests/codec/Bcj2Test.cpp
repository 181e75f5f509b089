// The two-stream x86 filter: the encoder's streams for small inputs written out by hand
// (what the format says goes where), round trips through the decoder over real PE files
// and edge cases with the main stream fed in pieces of every kind, and damaged side
// streams, which must end in ELzmaError.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Corpus.h"
#include "LzmaCases.h"
#include "codec/lzma/Bcj2.h"
#include "codec/lzma/compress/Bcj2Encoder.h"

namespace {

using lzmacases::TCollectingSink;
using TBytes = std::vector<uint8_t>;

TBytes Cat(std::initializer_list<TBytes> Parts) {
  TBytes all;
  for (const TBytes &p : Parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
TBytes Fill(size_t Size, uint8_t Byte) { return TBytes(Size, Byte); }

// The file's bytes from its streams, the main stream cut into pieces of Piece bytes (0:
// whole). Throws what the decoder throws.
TBytes Decode(const TBcj2Streams &s, size_t Piece = 0) {
  TCollectingSink collect;
  TBcj2Sink sink(collect);
  sink.Start({s.Call.data(), s.Call.size(), s.Jump.data(), s.Jump.size(), s.Rc.data(), s.Rc.size()});
  const size_t step = Piece == 0 ? s.Main.size() : Piece;
  for (size_t at = 0; at < s.Main.size(); at += step) sink.Put(s.Main.data() + at, std::min(step, s.Main.size() - at));
  sink.Finish();
  return collect.Bytes;
}

constexpr size_t Pieces[] = {0, 1, 2, 3, 5, 7, 4093};
// Every candidate with four bytes behind it converted, wherever it points.
const TBcj2Options ConvertAll = {0, false};

// With the encoder's choices and with every candidate converted, which puts operands of
// any value before the decoder.
void ExpectRoundTrips(const TBytes &Data) {
  for (const TBcj2Options &options : {TBcj2Options(), ConvertAll}) {
    const TBcj2Streams s = Bcj2Encode(Data.data(), Data.size(), options);
    for (size_t piece : Pieces)
      EXPECT_EQ(Decode(s, piece), Data) << "pieces of " << piece << ", all: " << !options.WithinFile;
  }
}

// Where each byte goes: a converted operand leaves the main stream for the call stream
// (E8) or the jump stream (E9, Jcc) as target + its offset + 4, big-endian.
struct TLayoutCase {
  const char *Name;
  TBytes Data;
  TBytes Main, Call, Jump;
  bool All = false;  // encoded with ConvertAll
};


const std::vector<TLayoutCase> &LayoutCases() {
  static const std::vector<TLayoutCase> cases = {
      {"empty file", {}, {}, {}, {}},
      {"no candidate", {1, 2, 3}, {1, 2, 3}, {}, {}},
      // Operand at 1, target 0x10 - 5: absolute 0x10.
      {"call inside the file", Cat({{0xE8, 0x0B, 0, 0, 0}, Fill(16, 0x90)}), Cat({{0xE8}, Fill(16, 0x90)}),
       {0, 0, 0, 0x10}, {}},
      {"jump backwards", Cat({Fill(8, 0x90), {0xE9, 0xF7, 0xFF, 0xFF, 0xFF}}), Cat({Fill(8, 0x90), {0xE9}}), {},
       {0, 0, 0, 4}},
      {"jcc 0F 85", Cat({{0x0F, 0x85, 2, 0, 0, 0}, Fill(10, 0)}), Cat({{0x0F, 0x85}, Fill(10, 0)}), {}, {0, 0, 0, 8}},
      {"80..8F without 0F before it", Cat({{0x0E, 0x85, 2, 0, 0, 0}, Fill(10, 0)}),
       Cat({{0x0E, 0x85, 2, 0, 0, 0}, Fill(10, 0)}), {}, {}},
      {"target past the file's end", Cat({{0xE8, 0x40, 0, 0, 0}, Fill(8, 0)}), Cat({{0xE8, 0x40, 0, 0, 0}, Fill(8, 0)}),
       {}, {}},
      {"target before the file's start", {0xE8, 0xF0, 0xFF, 0xFF, 0xFF}, {0xE8, 0xF0, 0xFF, 0xFF, 0xFF}, {}, {}},
      {"E8 at the very end", {0x90, 0xE8}, {0x90, 0xE8}, {}, {}},
      {"E8 and three bytes", {0xE8, 0, 0, 0}, {0xE8, 0, 0, 0}, {}, {}},
      {"0F at the end", {0x90, 0x0F}, {0x90, 0x0F}, {}, {}},
      {"0F 8x and three bytes", {0x0F, 0x84, 0, 0, 0}, {0x0F, 0x84, 0, 0, 0}, {}, {}},
      // Each E8's operand (E8 E8 00 FF, E8 00 FF FF, 00 FF FF FF) points before the start.
      {"a run of E8", Cat({Fill(3, 0xE8), {0, 0xFF, 0xFF, 0xFF}}), Cat({Fill(3, 0xE8), {0, 0xFF, 0xFF, 0xFF}}), {}, {}},
      // Converted operands are not scanned: the E8 inside the first one stays in it.
      {"E8 inside a converted operand", Cat({{0xE8, 0xE8, 0, 0, 0}, Fill(0xF0, 0)}), Cat({{0xE8}, Fill(0xF0, 0)}),
       {0, 0, 0, 0xED}, {}},
      // Converting every candidate: after an operand whose top byte is 0F, 85 is a Jcc.
      {"0F ending a converted operand", {0xE9, 0, 0, 0, 0x0F, 0x85, 0, 0, 0, 0}, {0xE9, 0x85}, {},
       {0x0F, 0, 0, 0x05, 0, 0, 0, 0x0A}, true},
  };
  return cases;
}

TEST(Bcj2Encoder, PutsEachByteWhereTheFormatSays) {
  for (const TLayoutCase &c : LayoutCases()) {
    SCOPED_TRACE(c.Name);
    const TBcj2Streams s = Bcj2Encode(c.Data.data(), c.Data.size(), c.All ? ConvertAll : TBcj2Options());
    EXPECT_EQ(s.Main, c.Main);
    EXPECT_EQ(s.Call, c.Call);
    EXPECT_EQ(s.Jump, c.Jump);
    // An rc stream when there was a candidate, none otherwise.
    bool candidate = false;
    for (size_t i = 0; i < c.Main.size(); ++i) candidate |= bcj2::IsCandidate(i == 0 ? 0 : c.Main[i - 1], c.Main[i]);
    EXPECT_EQ(s.Rc.empty(), !candidate && s.Call.empty() && s.Jump.empty());
    for (size_t piece : Pieces) EXPECT_EQ(Decode(s, piece), c.Data) << "pieces of " << piece;
  }
}

// Every opcode next to every cut: dense candidates, long runs of them, near targets.
TEST(Bcj2RoundTrip, SyntheticCode) {
  std::mt19937 random(7);
  TBytes code;
  const uint8_t opcodes[] = {0xE8, 0xE9, 0x0F, 0x85, 0x8B, 0x00, 0xFF};
  while (code.size() < 300000) {
    code.push_back(opcodes[random() % sizeof opcodes]);
    if (random() % 3 == 0) {
      const uint32_t target = random() % 4 == 0 ? random() : random() % 4096 - 2048;
      for (int k = 0; k < 4; ++k) code.push_back(static_cast<uint8_t>(target >> 8 * k));
    }
  }
  ExpectRoundTrips(code);
  ExpectRoundTrips(Fill(70000, 0xE8));
  for (size_t i = 1; i < code.size(); i += 2) code[i] = 0x0F;
  ExpectRoundTrips(code);
  ExpectRoundTrips(Cat({Fill(65531, 0x90), {0x0F, 0x85, 1, 0, 0, 0}, Fill(40, 0)}));
  for (size_t n = 0; n <= 12; ++n) ExpectRoundTrips(TBytes(code.begin(), code.begin() + n));
}

// Real Windows code of both machines, chosen by size (140 KiB, 780 KiB, 3 MiB).
TEST(Bcj2RoundTrip, WinePeFiles) {
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  const std::string dirs[] = {home + "/.cache/vestrel-wow64/root/usr/lib/x86_64-linux-gnu/wine/i386-windows/",
                              "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/"};
  size_t read = 0;
  for (const std::string &dir : dirs)
    for (const char *name : {"sort.exe", "uxtheme.dll", "msvcrt.dll"}) {
      const TBytes data = ReadFileBytes(dir + name);
      if (data.empty()) continue;
      SCOPED_TRACE(dir + name);
      ++read;
      const TBcj2Streams s = Bcj2Encode(data.data(), data.size());
      EXPECT_GE(s.Call.size(), 4u * 20) << "few calls taken out";
      for (size_t piece : {size_t{0}, size_t{1}, size_t{4093}}) EXPECT_EQ(Decode(s, piece), data);
    }
  if (read == 0) GTEST_SKIP() << "no Wine PE files on this machine";
}

// One sink for several files: Start begins each at position 0 with fresh probabilities.
TEST(Bcj2Sink, StartsOverForEachFile) {
  const TBytes a = Cat({{0xE8, 0x0B, 0, 0, 0}, Fill(16, 0x90)}), b = Cat({Fill(3, 0x90), a});
  const TBcj2Streams sa = Bcj2Encode(a.data(), a.size()), sb = Bcj2Encode(b.data(), b.size());
  TCollectingSink collect;
  TBcj2Sink sink(collect);
  for (const TBcj2Streams *s : {&sa, &sb, &sa}) {
    sink.Start({s->Call.data(), s->Call.size(), s->Jump.data(), s->Jump.size(), s->Rc.data(), s->Rc.size()});
    sink.Put(s->Main.data(), s->Main.size());
    sink.Finish();
  }
  EXPECT_EQ(collect.Bytes, Cat({a, b, a}));
}

bool Fails(const TBcj2Streams &s) {
  try {
    Decode(s, 3);
  } catch (const ELzmaError &e) {
    EXPECT_STREQ(e.Message().c_str(), SIncorrectFormat);
    return true;
  }
  return false;
}

// Side streams cut short, left over, or garbage.
TEST(Bcj2Sink, DamagedSideStreamsRaise) {
  const TBytes data = ReadFileBytes("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/sort.exe");
  const TBytes code = data.empty() ? Cat({{0xE8, 0x0B, 0, 0, 0, 0xE9, 0, 0, 0, 0}, Fill(64, 0x90)}) : data;
  const TBcj2Streams good = Bcj2Encode(code.data(), code.size());
  ASSERT_FALSE(good.Call.empty() || good.Jump.empty() || good.Rc.empty());
  ASSERT_FALSE(Fails(good));
  struct TDamage {
    const char *Name;
    void (*Apply)(TBcj2Streams &);
  };
  const TDamage damages[] = {
      {"call cut short", [](TBcj2Streams &s) { s.Call.pop_back(); }},
      {"call with a byte left over", [](TBcj2Streams &s) { s.Call.push_back(0); }},
      {"jump cut short", [](TBcj2Streams &s) { s.Jump.resize(s.Jump.size() - 4); }},
      {"jump with four bytes left over", [](TBcj2Streams &s) { s.Jump.insert(s.Jump.end(), 4, 0); }},
      {"rc cut short", [](TBcj2Streams &s) { s.Rc.pop_back(); }},
      {"rc with a byte left over", [](TBcj2Streams &s) { s.Rc.push_back(0); }},
      {"rc of three bytes", [](TBcj2Streams &s) { s.Rc.resize(3); }},
      {"rc's first byte changed", [](TBcj2Streams &s) { s.Rc[0] ^= 0x40; }},
      {"rc ending on a code not zero", [](TBcj2Streams &s) { s.Rc.back() ^= 1; }},
      {"rc missing", [](TBcj2Streams &s) { s.Rc.clear(); }},
  };
  for (const TDamage &d : damages) {
    TBcj2Streams s = good;
    d.Apply(s);
    EXPECT_TRUE(Fails(s)) << d.Name;
  }
  // An rc stream without candidates, and garbage for one of the right length.
  TBcj2Streams plain = Bcj2Encode(code.data(), 0);
  plain.Rc = {0, 0, 0, 0};
  EXPECT_TRUE(Fails(plain)) << "rc where no bit was coded";
  std::mt19937 random(3);
  for (int seed = 0; seed < 20; ++seed) {
    TBcj2Streams s = good;
    for (uint8_t &b : s.Rc) b = static_cast<uint8_t>(random());
    EXPECT_TRUE(Fails(s)) << "garbage rc " << seed;
  }
}

}  // namespace
