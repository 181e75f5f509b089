// The LZMA2 decoder judged by liblzma, live: byte-for-byte equality with the input over
// the literal and position parameters, dictionary sizes, presets, filtered and unfiltered
// streams, incompressible data and pieces cut at sync flushes; on damaged streams, the
// same verdict as liblzma's decoder and, where both decode, the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Corpus.h"
#include "LzmaCases.h"
#include "LzmaDiff.h"
#include "LzmaPeer.h"

using namespace lzmacases;

namespace {

// 32-bit Windows code: Wine's i386 DLLs of the WoW64 root (scripts/setup-wine.sh).
const std::string I386WindowsDlls =
    std::string(getenv("HOME") ? getenv("HOME") : "") + "/.cache/vestrel-wow64/root/usr/lib/x86_64-linux-gnu/wine/i386-windows/";

std::vector<uint8_t> CorpusFile(const std::string &Name) {
  for (TCorpusFile &f : LoadCorpus(1u << 20))
    if (f.Name == Name) return f.Data;
  return {};
}

// Text, code and the synthetic extremes in one input (some 300 KiB).
std::vector<uint8_t> MixedInput() {
  std::vector<uint8_t> all;
  for (const TCorpusFile &f : LoadCorpus(160u << 10)) all.insert(all.end(), f.Data.begin(), f.Data.end());
  return all;
}

void ExpectRoundTrip(const std::vector<uint8_t> &Data, const TLzmaOptions &Options) {
  const TLzmaStream s = Lzma2RawEncode(Data, Options);
  bool ended = false;
  EXPECT_EQ(DecodeLzma2(s.Bytes, s.DictionaryBytes, Options.X86, {}, &ended), Data) << Options.Describe();
  EXPECT_TRUE(ended);
}

TEST(Lzma2Peer, EveryLiteralAndPositionSetting) {
  std::vector<uint8_t> data = Text(20000, 41);
  const std::vector<uint8_t> code = X86Like(20000, 42);
  data.insert(data.end(), code.begin(), code.end());
  for (int lc = 0; lc <= 4; ++lc)
    for (int lp = 0; lc + lp <= 4; ++lp)
      for (int pb = 0; pb <= 4; ++pb) {
        TLzmaOptions o;
        o.Preset = 1;
        o.Lc = lc, o.Lp = lp, o.Pb = pb;
        ExpectRoundTrip(data, o);
      }
}

TEST(Lzma2Peer, EveryPreset) {
  const std::vector<uint8_t> data = MixedInput();
  for (uint32_t preset = 0; preset <= 9; ++preset) {
    TLzmaOptions o;
    o.Preset = preset;
    o.DictionaryBytes = 1u << 20;  // the presets' own reach up to 64 MiB; that is the next test's
    ExpectRoundTrip(data, o);
    o.Extreme = true;
    if (preset == 9 || preset == 0) ExpectRoundTrip(data, o);
  }
}

// From the smallest dictionary (far under the data: the ring wraps, matches reach its
// full length) to 64 MiB with matches 16 MiB back.
TEST(Lzma2Peer, DictionarySizes) {
  const std::vector<uint8_t> data = MixedInput();
  for (uint32_t dict : {4096u, 4097u, 65536u, 100000u, 1u << 20}) {
    TLzmaOptions o;
    o.DictionaryBytes = dict;
    ExpectRoundTrip(data, o);
  }
  // Random bytes, 16 MiB of zeros, the random bytes again: their only match is 16 MiB
  // back, a slot of 24 direct bits (random bytes all through would take liblzma minutes).
  std::vector<uint8_t> far = Random(65536, 43);
  far.resize(far.size() + (16u << 20));
  far.insert(far.end(), far.begin(), far.begin() + 65536);
  TLzmaOptions o;
  o.Preset = 0;
  o.DictionaryBytes = 64u << 20;
  ExpectRoundTrip(far, o);
  // Given a dictionary of 16 MiB, that match is beyond it.
  const TLzmaStream s = Lzma2RawEncode(far, o);
  EXPECT_THROW(DecodeLzma2(s.Bytes, 16u << 20, false), ELzmaError);
}

// The x86 filter before LZMA2, on 32-bit and 64-bit Windows code and on call-dense bytes.
TEST(Lzma2Peer, FilteredStreams) {
  std::vector<std::vector<uint8_t>> inputs = {X86Like(100000, 45), CorpusFile("kernel32.dll")};
  for (const char *name : {"comctl32.dll", "crypt32.dll"}) {
    inputs.push_back(ReadFileBytes(I386WindowsDlls + name));
    if (inputs.back().size() > (1u << 20)) inputs.back().resize(1u << 20);
  }
  int done = 0;
  for (const std::vector<uint8_t> &data : inputs) {
    if (data.empty()) continue;
    for (uint32_t preset : {1u, 6u}) {
      TLzmaOptions o;
      o.Preset = preset;
      o.X86 = true;
      ExpectRoundTrip(data, o);
    }
    ++done;
  }
  EXPECT_GE(done, 2);
}

// The converter alone, against liblzma's: input that was never filtered, run backwards
// (what liblzma's x86 decoder makes of it), fed to ours one byte per Put. Code-like bytes,
// and bytes of a five-letter alphabet (E8, E9, 00, FF, 12), where opcodes come in runs
// with every pattern of flags among them.
TEST(Lzma2Peer, X86ConverterAgrees) {
  for (uint32_t seed = 50; seed < 70; ++seed) {
    std::vector<uint8_t> data = X86Like(5000 + seed * 7, seed);
    if (seed >= 60) {
      static const uint8_t alphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0x12};
      uint32_t state = seed;
      for (uint8_t &b : data) b = alphabet[NextRandom(state) % 5];
    }
    const TLzmaStream plain = Lzma2RawEncode(data, TLzmaOptions{});
    const TPeerLzma peer = Lzma2RawDecodePeer(plain.Bytes.data(), plain.Bytes.size(), plain.DictionaryBytes, true);
    ASSERT_TRUE(peer.Ended);
    TCollectingSink ours;
    TX86Sink x86(ours);
    for (uint8_t b : data) x86.Put(&b, 1);
    x86.Finish();
    EXPECT_EQ(ours.Bytes, peer.Output) << seed;
  }
}

// Incompressible input: liblzma writes uncompressed chunks, with and without the
// dictionary reset, between LZMA chunks.
TEST(Lzma2Peer, IncompressibleData) {
  std::vector<uint8_t> data = Random(300000, 46);
  const std::vector<uint8_t> text = Text(50000, 47);
  data.insert(data.begin() + 150000, text.begin(), text.end());
  const TLzmaStream s = Lzma2RawEncode(data, TLzmaOptions{});
  bool reset = false, plain = false, lzma = false;
  size_t at = 0;
  for (size_t end : ChunkEnds(s.Bytes)) {
    reset |= s.Bytes[at] == 1;
    plain |= s.Bytes[at] == 2;
    lzma |= s.Bytes[at] >= 0x80;
    at = end;
  }
  EXPECT_TRUE(reset && plain && lzma);
  EXPECT_EQ(DecodeLzma2(s.Bytes, s.DictionaryBytes, false), data);
}

// Pieces cut at sync flushes, one Decode call each, counting what each one made.
TEST(Lzma2Peer, PiecesAtSyncFlushes) {
  std::vector<std::vector<uint8_t>> pieces;
  for (const TCorpusFile &f : LoadCorpus(300u << 10)) pieces.push_back(f.Data);
  for (uint32_t dict : {4096u, 1u << 20}) {
    TLzmaOptions o;
    o.DictionaryBytes = dict;
    TLzmaOptions later = o;
    later.Lc = 0, later.Lp = 2, later.Pb = 2;
    const TLzmaStream s = Lzma2RawEncode(pieces, o, &later);
    TCollectingSink sink;
    TLzma2Decoder decoder(dict);
    size_t from = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
      const size_t before = sink.Bytes.size();
      EXPECT_EQ(decoder.Decode(s.Bytes.data() + from, s.PieceEnds[k] - from, sink),
                static_cast<int64_t>(pieces[k].size()));
      EXPECT_TRUE(std::equal(pieces[k].begin(), pieces[k].end(), sink.Bytes.begin() + before)) << k;
      from = s.PieceEnds[k];
    }
    EXPECT_TRUE(decoder.Ended());
  }
}

// The checked-in streams of LzmaTest are what liblzma decodes them to.
TEST(Lzma2Peer, FixturesAreValid) {
  for (const TLzmaFixture &f : LzmaFixtures()) {
    const std::vector<uint8_t> stream = ReadFileBytes(std::string(VESTREL_LZMA_FIXTURES) + "/" + f.Name + ".lzma2");
    const TPeerLzma peer = Lzma2RawDecodePeer(stream.data(), stream.size(), f.DictionaryBytes, f.X86);
    EXPECT_TRUE(peer.Ended) << f.Name;
    EXPECT_EQ(peer.Output, Joined(f.Pieces)) << f.Name;
  }
}

// Our verdict on a damaged stream against liblzma's (LzmaVerdictsDiffer).
// Bit flips and cuts of a stream of text, incompressible bytes and code: plain with a 4 KiB
// dictionary, whole; through the x86 filter with 64 KiB, chunk by chunk.
TEST(Lzma2Peer, DamageGetsLiblzmasVerdict) {
  for (const bool x86 : {false, true}) {
    TLzmaOptions o;
    o.DictionaryBytes = x86 ? 1u << 16 : 4096;
    o.X86 = x86;
    const std::vector<uint8_t> data = Joined({Text(4000, 48), Random(1000, 49), X86Like(4000, 50)});
    const TLzmaStream s = Lzma2RawEncode(data, o);
    for (size_t bit = 0; bit < s.Bytes.size() * 8; bit += 5) {
      std::vector<uint8_t> bytes = s.Bytes;
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      ASSERT_EQ(LzmaVerdictsDiffer(bytes, o.DictionaryBytes, x86, x86), "") << "flip " << bit << " x86 " << x86;
    }
    for (size_t n = 0; n < s.Bytes.size(); n += 5)
      ASSERT_EQ(LzmaVerdictsDiffer(std::vector<uint8_t>(s.Bytes.begin(), s.Bytes.begin() + n), o.DictionaryBytes, x86, x86), "")
          << "cut " << n << " x86 " << x86;
  }
}

}  // namespace
