// LZMA packages: the pieces vestrelpack writes, judged by liblzma (the chunks of all
// pieces joined are one raw LZMA2 stream that it decodes to the files, x86 ones filtered),
// by zlib (each piece's CRC-32), and by our own expander; then build --codec lzma, list,
// verify and expand run as a vendor runs them.
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec/deflate/LZHFormat.h"
#include "codec/lzma/LzmaPieces.h"
#include "codec/lzma/compress/Bcj2Encoder.h"
#include "runner/package/CompactIndex.h"
#include "tools/pack/LzmaCompactPack.h"
#include "tests/pe/TestImage.h"
#include "tests/tools/PackScratch.h"
#include "tools/pack/LzmaPack.h"
#include "tools/pe/PEImage.h"

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

// A PE image of Machine with one section of Code (a code section unless asData).
TBytes PeImage(uint16_t machine, const TBytes &code, bool asData = false) {
  // The headers fill the first 0x200 bytes and the code follows, so the raw offset written below
  // is also the index where the code starts. Fields not set here stay zero.
  TBytes image(0x200, 0);
  image[0] = 'M';
  image[1] = 'Z';
  // The dword at 0x3C tells where the PE header starts. Here that is 0x40, right after the DOS
  // header. The two zero bytes that complete the PE signature come from the zeroed buffer.
  pe_test::Put32(image, 0x3C, 0x40);
  image[0x40] = 'P';
  image[0x41] = 'E';
  pe_test::Put16(image, 0x44, machine);
  pe_test::Put16(image, 0x46, 1);            // one section
  pe_test::Put16(image, 0x54, 0xE0);         // optional header size
  // 4 signature bytes and 20 file header bytes make the 24, then comes the optional header: 0x40 +
  // 0x18 + 0xE0 = 0x138. The header size written at 0x54 must agree with the 0xE0 here, or a
  // reader looks for the section table elsewhere.
  const size_t section = 0x40 + 24 + 0xE0;  // its header
  std::memcpy(&image[section], ".text", 5);
  pe_test::Put32(image, section + 16, static_cast<uint32_t>(code.size()));  // raw size
  pe_test::Put32(image, section + 20, 0x200);                               // raw offset
  // 0x60000020 means code, executable and readable; 0x40000040 means initialized data, readable.
  // The name stays .text in both cases, so a test that passes asData shows that the flags decide
  // and not the name.
  pe_test::Put32(image, section + 36, asData ? 0x40000040 : 0x60000020);
  image.insert(image.end(), code.begin(), code.end());
  return image;
}

// Code-like bytes: calls and jumps to near targets among other instructions.
TBytes CallHeavyCode(size_t size, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so the same size and seed give the
  // same bytes on every platform.
  std::mt19937 random(seed);
  TBytes code;
  while (code.size() < size) {
    if (random() % 3 == 0) {
      // The subtraction wraps for small values, which gives a two's complement displacement from
      // -2048 to 2047: 0 becomes 0xFFFFF800. The top byte is thus 0x00 or 0xFF, as the x86 filter
      // expects of an address it converts.
      const uint32_t target = random() % 4096 - 2048;
      code.push_back(random() % 2 ? 0xE8 : 0xE9);
      for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(target >> (8 * i)));
    } else {
      // None of these eight bytes is 0xE8 or 0xE9, so the filler adds no call or jump opcodes of
      // its own.
      for (int i = 0; i < 3; ++i) code.push_back(static_cast<uint8_t>("\x8B\x45\x08\x89\xC1\x5D\xC3\x55"[random() % 8]));
    }
  }
  // The last instruction may run up to four bytes past the size, so it is cut off here.
  code.resize(size);
  return code;
}

// Repetitive text from eight short words, cut to the exact size even inside a word. The same size
// and seed give identical files, which the case of files sharing the dictionary relies on.
TBytes Text(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static const char *words[] = {"setup", "vendor ", "launcher", "payload\n", "file ", "0123", "window ", "\r\n"};
  TBytes text;
  while (text.size() < size) {
    const char *w = words[random() % 8];
    text.insert(text.end(), w, w + std::strlen(w));
  }
  text.resize(size);
  return text;
}

// Declared ahead because LiblzmaDecodes calls it before its definition.
TBytes LiblzmaDecodesRaw(const TBytes &joined, uint32_t dictionary);

// liblzma decodes the joined chunks of all pieces; returns the stream's bytes.
TBytes LiblzmaDecodes(const std::vector<TBytes> &pieces) {
  TBytes joined;
  uint32_t dictionary = 0;
  for (const TBytes &piece : pieces) {
    const TLzmaPieceHeader header = ParseLzmaPieceHeader(piece.data(), piece.size());
    // The dictionary size is taken from the first piece alone. It must cover the whole joined
    // stream, as later pieces may refer back into earlier ones.
    if (header.First) dictionary = header.DictionaryBytes;
    // Only the chunks are joined. The header length is asked of each parsed header, so nothing
    // here assumes that all pieces have headers of one size.
    joined.insert(joined.end(), piece.begin() + header.HeaderBytes(), piece.end());
  }
  return LiblzmaDecodesRaw(joined, dictionary);
}

// liblzma decodes one raw LZMA2 stream that must end with its last byte.
TBytes LiblzmaDecodesRaw(const TBytes &joined, uint32_t dictionary) {
  // A raw LZMA2 decoder needs just the dictionary size from these options. The literal and
  // position settings travel in the chunks, and the zeroed rest means no preset dictionary.
  lzma_options_lzma options = {};
  options.dict_size = dictionary;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  // The checks here are EXPECT because gtest's ASSERT macros return without a value, which does
  // not compile in a function that returns bytes.
  EXPECT_EQ(lzma_raw_decoder(&stream, filters), LZMA_OK);
  TBytes out;
  TBytes buffer(1 << 16);
  stream.next_in = joined.data();
  stream.avail_in = joined.size();
  lzma_ret ret = LZMA_OK;
  // All input is handed over at once and the 64 KiB buffer is emptied after each call. A stream
  // without its end marker does not loop forever: liblzma reports LZMA_BUF_ERROR once it can make
  // no progress, and the check below then fails.
  while (ret == LZMA_OK) {
    stream.next_out = buffer.data();
    stream.avail_out = buffer.size();
    ret = lzma_code(&stream, LZMA_FINISH);
    out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
  }
  EXPECT_EQ(ret, LZMA_STREAM_END) << "the last piece ends the stream";
  EXPECT_EQ(stream.avail_in, 0u) << "nothing after the end marker";
  lzma_end(&stream);
  return out;
}

// liblzma's x86 filter undone on Filtered (through a chain with a fast LZMA2).
TBytes LiblzmaUndoesX86(const TBytes &filtered) {
  // liblzma does not accept the x86 filter as the last of a chain, so the bytes are first packed
  // with LZMA2 alone and then decoded through x86 plus LZMA2. The encoding chain must leave the
  // x86 filter out: with it, the decoder would undo that second filtering and hand back the input
  // unchanged.
  lzma_options_lzma fast;
  lzma_lzma_preset(&fast, 0);
  const lzma_filter plain[] = {{LZMA_FILTER_LZMA2, &fast}, {LZMA_VLI_UNKNOWN, nullptr}};
  TBytes packed(filtered.size() * 2 + 4096);
  size_t packedSize = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(plain, nullptr, filtered.data(), filtered.size(), packed.data(), &packedSize,
                                   packed.size()),
            LZMA_OK);
  const lzma_filter x86[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &fast}, {LZMA_VLI_UNKNOWN, nullptr}};
  TBytes original(filtered.size());
  size_t inPos = 0, outPos = 0;
  lzma_raw_buffer_decode(x86, nullptr, packed.data(), &inPos, packedSize, original.data(), &outPos, original.size());
  // Cut to what was really decoded, so a decode that stops short shows up when the caller compares
  // the result with the file.
  original.resize(outPos);
  return original;
}

// gtest makes a new fixture object for each test, so each one has its own scratch_ member.
class LzmaPack : public ::testing::Test {
protected:
  // Writes the files and returns their sources, in order.
  std::vector<TPayloadSource> Sources(const std::vector<TBytes> &files) {
    std::vector<TPayloadSource> sources;
    for (size_t i = 0; i < files.size(); ++i) {
      // The names start again at f0 on each call, so sources from an earlier call in the same test
      // point at the same paths. Use them before calling this again.
      const std::string name = "f" + std::to_string(i);
      scratch_.Write(name, std::string(files[i].begin(), files[i].end()));
      sources.push_back({name, (scratch_.Dir / name).string(), true});
    }
    return sources;
  }
  TPackScratch scratch_{"lzma_pack", ""};
};

struct TCase {
  const char *name;
  std::vector<TBytes> files;
  uint64_t segmentBytes;  // small ones cut files and make presets
  size_t filtered;        // files that take the x86 filter
};

TEST_F(LzmaPack, LiblzmaDecodesThePiecesAndEveryPieceChecks) {
  const TBytes code32 = PeImage(0x014C, CallHeavyCode(150000, 1));
  const TBytes code64 = PeImage(0x8664, CallHeavyCode(30000, 2));
  const TBytes data32 = PeImage(0x014C, CallHeavyCode(20000, 3), true);
  const std::vector<TCase> cases = {
      {"one text file", {Text(100000, 1)}, LzmaSegmentBytes, 0},
      {"similar files share the dictionary", {Text(50000, 2), Text(50000, 2), Text(3, 4)}, LzmaSegmentBytes, 0},
      {"empty files first, between and last", {{}, Text(1000, 5), {}, Text(70000, 6), {}}, LzmaSegmentBytes, 0},
      {"only empty files", {{}, {}}, LzmaSegmentBytes, 0},
      {"i386 code filtered, x86_64 code and a code-less image not", {code32, Text(5000, 7), code64, data32},
       LzmaSegmentBytes, 1},
      {"segments cut inside files and at their ends", {Text(100000, 8), code32, {}, Text(65536, 9), Text(1, 10)},
       65536, 1},
      {"segment boundaries at files' ends", {Text(65536, 11), Text(65536, 12), Text(65536, 13), Text(65536, 14)},
       65536, 0},
  };
  // Each case runs twice, without a preset dictionary and with one as large as a segment. The
  // decoded files must be the same either way.
  for (const TCase &c : cases)
  for (const uint64_t preset : {uint64_t{0}, c.segmentBytes}) {
    SCOPED_TRACE(std::string(c.name) + (preset ? ", segments with a preset dictionary" : ""));
    const std::vector<TPayloadSource> sources = Sources(c.files);
    TLzmaPackOptions options;
    options.Jobs = 3;
    options.SegmentBytes = c.segmentBytes;
    options.PresetBytes = preset;
    const TLzmaPack pack = PackLzmaPayloads(sources, options);
    // This has to be an ASSERT, because the loop below indexes the pieces by file number.
    ASSERT_EQ(pack.Pieces.size(), c.files.size());
    EXPECT_EQ(pack.FilteredFiles, c.filtered);
    options.Jobs = 1;
    EXPECT_EQ(PackLzmaPayloads(sources, options).Pieces, pack.Pieces) << "the same pieces on one thread";

    const TBytes stream = LiblzmaDecodes(pack.Pieces);
    // The position in liblzma's output where the next file starts. It advances by each header's
    // FileBytes, so a wrong size also shifts all later files.
    size_t at = 0;
    // One expander serves all files of a package: the pieces continue one LZMA2 stream, so they
    // must be fed in order and to the same object.
    TLzmaPackageExpander expander;
    for (size_t i = 0; i < c.files.size(); ++i) {
      SCOPED_TRACE("file " + std::to_string(i));
      const TLzmaPieceHeader header = ParseLzmaPieceHeader(pack.Pieces[i].data(), pack.Pieces[i].size());
      EXPECT_EQ(header.First, i == 0);
      EXPECT_EQ(header.FileBytes, c.files[i].size());
      // The header holds the CRC-32 of the file as it was, not of its filtered form.
      EXPECT_EQ(header.Crc, crc32(0, c.files[i].data(), static_cast<uInt>(c.files[i].size())));
      ASSERT_LE(at + header.FileBytes, stream.size());
      const TBytes part(stream.begin() + at, stream.begin() + at + header.FileBytes);
      at += header.FileBytes;
      // The x86 filter replaces addresses in place and keeps the length, so FileBytes also
      // measures the filtered part. The filter is undone per file, with its positions counted from
      // the file's start.
      EXPECT_EQ(header.X86 ? LiblzmaUndoesX86(part) : part, c.files[i]);

      struct TCollect final : TPayloadSink {
        void Put(const uint8_t *Data, size_t Size) override { Bytes.insert(Bytes.end(), Data, Data + Size); }
        TBytes Bytes;
      } out;
      // Starting at -1 lets a first report of 0 pass. The final check also demands at least one
      // report for an empty file, whose piece still has bytes.
      int64_t last = -1;
      expander.Expand(pack.Pieces[i].data(), pack.Pieces[i].size(), out, [&](int64_t position) {
        EXPECT_GE(position, last);
        last = position;
      });
      EXPECT_EQ(out.Bytes, c.files[i]) << "our expander";
      EXPECT_EQ(last, static_cast<int64_t>(pack.Pieces[i].size())) << "progress ends at the piece's size";
    }
    // The files must account for the whole stream, with no decoded bytes left over.
    EXPECT_EQ(at, stream.size());
    EXPECT_TRUE(expander.Ended());
  }
}

// A compact package judged by liblzma and zlib: code first (through BCJ2, its call and
// jump streams in the side stream), then by extension and name; a segment where the kind
// changes; text with its own literal settings; every file's size and CRC-32 in the index.
TEST_F(LzmaPack, LiblzmaDecodesEveryCompactSegmentInTheStreamsOrder) {
  const TBytes code32 = PeImage(0x014C, CallHeavyCode(40000, 1)), code64 = PeImage(0x8664, CallHeavyCode(30000, 2));
  const std::vector<TBytes> files = {Text(20000, 3), code64, Text(9000, 4), code32, Text(7000, 5)};
  const char *names[] = {"b.txt", "z.dll", "a.txt", "y.exe", "n.dat"};
  std::vector<TPayloadSource> sources;
  std::vector<int32_t> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    scratch_.Write(names[i], std::string(files[i].begin(), files[i].end()));
    sources.push_back({names[i], (scratch_.Dir / names[i]).string(), true});
    // The entry number equals the index in files, so index.Entries can later be used to find the
    // file stored at each position.
    entries.push_back(static_cast<int32_t>(i));
  }
  TLzmaCompactOptions options;
  // The smallest nonzero size, so that even these small files get a new segment where the kind
  // changes: two code files, then n.dat, then two texts.
  options.KindSegmentBytes = 1;
  options.Jobs = 3;
  const TLzmaCompactPack pack = PackLzmaCompact(sources, entries, "x\r\n", options);
  const TCompactIndex index = ReadCompactHeader(pack.Header.data(), pack.Header.size());
  EXPECT_EQ(index.Manifest, "x\r\n");
  const std::vector<int32_t> order = {3, 1, 4, 2, 0};  // y.exe z.dll, n.dat, a.txt b.txt
  ASSERT_EQ(index.Entries, order);
  ASSERT_EQ(index.Segments.size(), 3u);
  EXPECT_EQ(index.Segments[0].FileCount, 2u);
  EXPECT_EQ(index.Segments[1].FileCount, 1u);
  EXPECT_EQ(index.StoredBytes(), pack.Stream.size());
  size_t at = 0;
  for (size_t s = 0; s < index.Segments.size(); ++s) {
    SCOPED_TRACE(s);
    const TCompactIndex::TSegment &segment = index.Segments[s];
    // What the segment should decode to, rebuilt from the files in stored order. BCJ2 splits a
    // code file into four streams, and each of them is joined over the files of the segment.
    TBytes main, calls, jumps, rc;
    for (size_t f = segment.FirstFile; f < segment.FirstFile + segment.FileCount; ++f) {
      const TBytes &file = files[static_cast<size_t>(index.Entries[f])];
      EXPECT_EQ(index.Files[f].Bytes, file.size());
      EXPECT_EQ(index.Files[f].Crc, crc32(0, file.data(), static_cast<uInt>(file.size())));
      // Both images take BCJ2, the x86_64 one too, while PackLzmaPayloads with its default options
      // leaves x86_64 code unfiltered.
      EXPECT_EQ(index.Files[f].Filter, s == 0 ? TLzmaFilter::Bcj2 : TLzmaFilter::None);
      if (index.Files[f].Filter != TLzmaFilter::Bcj2) {
        main.insert(main.end(), file.begin(), file.end());
        continue;
      }
      const TBcj2Streams streams = Bcj2Encode(file.data(), file.size());
      main.insert(main.end(), streams.Main.begin(), streams.Main.end());
      calls.insert(calls.end(), streams.Call.begin(), streams.Call.end());
      jumps.insert(jumps.end(), streams.Jump.begin(), streams.Jump.end());
      rc.insert(rc.end(), streams.Rc.begin(), streams.Rc.end());
      EXPECT_EQ(index.Files[f].CallBytes, streams.Call.size());
    }
    // Takes the next bytes of the package and moves the shared position on. The calls below must
    // therefore stay in stored order: side, rc, main.
    const auto part = [&](uint64_t bytes) {
      const TBytes bytesOf(pack.Stream.begin() + at, pack.Stream.begin() + at + bytes);
      at += bytes;
      return bytesOf;
    };
    // The side stream holds the calls of all files in the segment and then all the jumps, not
    // calls and jumps file by file.
    calls.insert(calls.end(), jumps.begin(), jumps.end());
    const TBytes side = part(segment.SideBytes);
    EXPECT_EQ(side.empty(), calls.empty());
    if (!side.empty()) {
      EXPECT_EQ(LiblzmaDecodesRaw(side, 1 << 20), calls);
    }
    // The rc bytes are stored as they are, so they are compared without a decoder.
    EXPECT_EQ(part(segment.RcBytes), rc);
    const TBytes stream = part(segment.MainBytes);
    EXPECT_EQ(LiblzmaDecodesRaw(stream, segment.DictionaryBytes), main);
    // The first chunk's properties: lc 3, pb 2 for code, lc 4, pb 0 for the rest.
    ASSERT_GE(stream.size(), 6u);
    // An LZMA2 chunk that sets properties has them in its sixth byte, after the control byte and
    // two 16-bit sizes. The value is (pb * 5 + lp) * 9 + lc, so code gives (2 * 5 + 0) * 9 + 3 =
    // 93 and the rest gives 4.
    EXPECT_EQ(stream[5], s == 0 ? (2 * 5 + 0) * 9 + 3 : 4);
  }
}

TEST_F(LzmaPack, NoFilesNoStream) {
  EXPECT_TRUE(PackLzmaPayloads({}, TLzmaPackOptions()).Pieces.empty());
}

TEST_F(LzmaPack, ADamagedPieceFailsAndSoDoTheOnesAfterIt) {
  const std::vector<TPayloadSource> sources = Sources({Text(40000, 1), Text(40000, 2), Text(40000, 3)});
  const TLzmaPack pack = PackLzmaPayloads(sources, TLzmaPackOptions());
  struct TDiscard final : TPayloadSink {
    void Put(const uint8_t *, size_t) override {}
  } discard;
  // The loop below expects the failure at piece 1, so a row that damages another piece would need
  // that loop changed as well. The message is left empty where the test does not fix which error
  // comes first.
  struct TDamage {
    const char *name;
    size_t piece, at;
    uint8_t xorWith;
    const char *message;  // "" for any
  };
  const std::vector<TDamage> damages = {
      {"a check value", 1, 9, 0x01, SCrcError},
      {"a file size", 1, 5, 0x01, ""},
      {"the magic", 1, 0, 0x20, SIncorrectFormat},
      {"an unknown flag", 1, 4, 0x80, SIncorrectFormat},
      {"a second first piece", 1, 4, LzmaPieceFirst, SIncorrectFormat},
      {"the chunks", 1, 40, 0x55, ""},
  };
  for (const TDamage &d : damages) {
    SCOPED_TRACE(d.name);
    // A fresh copy for each row, since the damage is done in place. The expander is new as well,
    // because one that has failed refuses further pieces.
    std::vector<TBytes> pieces = pack.Pieces;
    pieces[d.piece][d.at] ^= d.xorWith;
    TLzmaPackageExpander expander;
    // Piece 0 is intact and stands outside the try, so an exception from it fails the test instead
    // of passing for the expected damage.
    expander.Expand(pieces[0].data(), pieces[0].size(), discard);
    try {
      expander.Expand(pieces[1].data(), pieces[1].size(), discard);
      ADD_FAILURE() << "damage not found";
    } catch (const Exception &e) {
      if (*d.message) {
        EXPECT_EQ(e.Message(), d.message);
      }
    }
    // Piece 2 itself is undamaged. It must still fail, because its chunks continue a stream that
    // broke off in piece 1.
    EXPECT_THROW(expander.Expand(pieces[2].data(), pieces[2].size(), discard), Exception) << "nothing after a failure";
  }
}

TEST(LzmaPackRules, DictionaryAndX86Filter) {
  const struct {
    uint64_t package;
    uint32_t dictionary;
  } sizes[] = {{0, 4096},           {1, 4096},           {4097, 6144},           {6145, 8192},
               {1000000, 1048576}, {1048577, 1572864}, {uint64_t{1} << 40, 64 << 20}};
  // The size is rounded up to a power of two or to one and a half times one, from 4096 up to 64
  // MiB. So 4097 gives 6144, 6145 gives 8192, and 1048577 gives 1572864.
  for (const auto &s : sizes) EXPECT_EQ(LzmaDictionaryFor(s.package), s.dictionary) << s.package;

  const TBytes code = CallHeavyCode(1000, 1);
  EXPECT_TRUE(TakesX86Filter(PeImage(0x014C, code).data(), PeImage(0x014C, code).size()));
  EXPECT_FALSE(TakesX86Filter(PeImage(0x8664, code).data(), PeImage(0x8664, code).size()));
  EXPECT_TRUE(
      TakesX86Filter(PeImage(0x8664, code).data(), PeImage(0x8664, code).size(), TX86Policy::AllX86));
  EXPECT_FALSE(TakesX86Filter(PeImage(0x014C, code).data(), PeImage(0x014C, code).size(), TX86Policy::Never));
  EXPECT_FALSE(TakesX86Filter(PeImage(0x01C4, code).data(), PeImage(0x01C4, code).size())) << "ARM";
  EXPECT_FALSE(TakesX86Filter(PeImage(0x014C, code, true).data(), PeImage(0x014C, code, true).size()))
      << "no code section";
  const TBytes image = PeImage(0x014C, code);
  // The cuts leave an empty file, the MZ mark alone, an end inside the offset field at 0x3C, one
  // inside the file header (0x44 to 0x57), and one inside the section header that starts at 0x138.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{0x3F}, size_t{0x50}, size_t{0x140}})
    EXPECT_FALSE(TakesX86Filter(image.data(), cut)) << "cut at " << cut;
  TBytes farHeader = image;
  // In 32 bits, adding the 24 header bytes to this offset wraps round to 8, which lies inside the
  // image. The filter check must still turn it down.
  pe_test::Put32(farHeader, 0x3C, 0xFFFFFFF0u);
  EXPECT_FALSE(TakesX86Filter(farHeader.data(), farHeader.size()));
}

#ifdef VESTREL_HAS_DEFAULT_STUB
// The whole tool: build --codec lzma on the i686 stub, then list, verify and expand.
TEST(LzmaPackCli, BuildListVerifyExpand) {
  TPackScratch scratch{"lzma_cli", VESTRELPACK};
  fs::create_directories(scratch.Dir / "files");
  const TBytes code = PeImage(0x014C, CallHeavyCode(60000, 4));
  scratch.Write("files/setup.exe", std::string(code.begin(), code.end()));
  const TBytes text = Text(200000, 5);
  scratch.Write("files/data.txt", std::string(text.begin(), text.end()));
  scratch.Write("files/empty.dat", "");
  scratch.Write("files/manifest.txt",
                "setup.exe /Q data.txt\nSETUP=setup.exe\nDATA=data.txt\nEMPTY=empty.dat\nSETUP=setup.exe\n");
  ASSERT_EQ(scratch.Run("build --codec lzma --manifest files/manifest.txt -j 2 -o out.exe"), 0)
      << scratch.Read("err.txt");
  // Of the same name: the version block names the output.
  fs::create_directories(scratch.Dir / "again");
  // A different job count from the first build, so the comparison shows that threading does not
  // change the output.
  ASSERT_EQ(scratch.Run("build --codec lzma --manifest files/manifest.txt -j 1 -o again/out.exe"), 0);
  EXPECT_EQ(scratch.Read("again/out.exe"), scratch.Read("out.exe")) << "the same launcher for any -j";
  const std::string out = scratch.Read("out.exe");
  const TPEImage launcher(TBytes(out.begin(), out.end()));
  const TResourceData *form = launcher.FindResource(TResourceKey::FromName("VESTREL"), "FORM");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(std::string(form->Bytes.begin(), form->Bytes.end()), "codec=lzma\r\n");

  ASSERT_EQ(scratch.Run("list out.exe"), 0) << scratch.Read("err.txt");
  EXPECT_NE(scratch.Read("out.txt").find("bytes, one solid LZMA stream):\n"), std::string::npos)
      << scratch.Read("out.txt");
  ASSERT_EQ(scratch.Run("verify out.exe"), 0) << scratch.Read("out.txt");
  // The manifest names SETUP twice, yet three payloads are counted, so the repeated line adds
  // none.
  EXPECT_NE(scratch.Read("out.txt").find("3 payload(s), 0 failed"), std::string::npos) << scratch.Read("out.txt");
  ASSERT_EQ(scratch.Run("expand out.exe unpacked"), 0) << scratch.Read("err.txt");
  EXPECT_EQ(scratch.Read("unpacked/setup.exe"), std::string(code.begin(), code.end()));
  EXPECT_EQ(scratch.Read("unpacked/data.txt"), std::string(text.begin(), text.end()));
  EXPECT_TRUE(fs::exists(scratch.Dir / "unpacked/empty.dat"));

  // Rebuilt with the default codec from the launcher as its stub: no form is left.
  ASSERT_EQ(scratch.Run("build --stub out.exe --manifest files/manifest.txt -o plain.exe"), 0);
  const std::string plain = scratch.Read("plain.exe");
  EXPECT_EQ(TPEImage(TBytes(plain.begin(), plain.end())).FindResource(TResourceKey::FromName("VESTREL"), "FORM"),
            nullptr);

  // A damaged check value: verify names that piece, and the solid stream after it fails too.
  const TResourceData *data = launcher.FindResource(TResourceKey::FromId(RT_RCDATA_ID), "DATA");
  // The piece is found in the launcher by its first 16 bytes. These include the size and the check
  // value, which makes a match elsewhere unlikely.
  const size_t at = out.find(std::string(data->Bytes.begin(), data->Bytes.begin() + 16));
  ASSERT_NE(at, std::string::npos);
  std::string damaged = out;
  // Offset 9 is in the piece's check value, as in the damage table above. The chunks stay intact,
  // so the data decodes and just the CRC comparison fails.
  damaged[at + 9] ^= 1;
  scratch.Write("damaged.exe", damaged);
  EXPECT_EQ(scratch.Run("verify damaged.exe"), 1);
  const std::string report = scratch.Read("out.txt");
  EXPECT_NE(report.find("DATA                     FAILED: CRC error"), std::string::npos) << report;
  EXPECT_NE(report.find("EMPTY                    FAILED: not decoded"), std::string::npos) << report;
  EXPECT_NE(report.find("3 payload(s), 2 failed"), std::string::npos) << "SETUP checked: " << report;
  EXPECT_EQ(scratch.Run("expand damaged.exe broken"), 1);
  EXPECT_FALSE(fs::exists(scratch.Dir / "broken/data.txt")) << "a file that does not check is not kept";
  // -q: the failures and the count only, and nothing at all for a good launcher.
  EXPECT_EQ(scratch.Run("verify -q damaged.exe"), 1);
  EXPECT_EQ(scratch.Read("out.txt").find(" OK "), std::string::npos) << scratch.Read("out.txt");
  EXPECT_NE(scratch.Read("out.txt").find("3 payload(s), 2 failed"), std::string::npos) << scratch.Read("out.txt");
  EXPECT_EQ(scratch.Run("verify -q out.exe"), 0);
  EXPECT_EQ(scratch.Read("out.txt"), "");

  // A HEADER that leaves out the last piece: the solid stream does not end, which the
  // launcher refuses ("Incorrect format"), and so do verify and expand.
  {
    // Only the HEADER text changes. The pieces it still lists are whole, so the one thing to find
    // is that the stream has not ended after DATA.
    TPEImage cut(TBytes(out.begin(), out.end()));
    const std::string header = "setup.exe /Q data.txt\r\nSETUP=setup.exe\r\nDATA=data.txt\r\n";
    cut.SetResource(TResourceKey::FromId(RT_RCDATA_ID), TResourceKey::FromName("HEADER"),
                    TBytes(header.begin(), header.end()));
    const TBytes bytes = cut.Save();
    scratch.Write("cut.exe", std::string(bytes.begin(), bytes.end()));
  }
  EXPECT_EQ(scratch.Run("verify cut.exe"), 1);
  EXPECT_NE(scratch.Read("out.txt").find("solid stream FAILED: Incorrect format"), std::string::npos)
      << scratch.Read("out.txt");
  EXPECT_EQ(scratch.Run("expand cut.exe cut"), 1);
  EXPECT_NE(scratch.Read("err.txt").find("Incorrect format"), std::string::npos) << scratch.Read("err.txt");

  // What the codec does not take.
  EXPECT_EQ(scratch.Run("build --codec lzma --level 9 --manifest files/manifest.txt -o x.exe"), 2);
  EXPECT_EQ(scratch.Run("build --codec zstd --manifest files/manifest.txt -o x.exe"), 2);
  EXPECT_EQ(scratch.Run("build --dictionary 8 --manifest files/manifest.txt -o x.exe"), 2);
  EXPECT_EQ(scratch.Run("build --codec lzma --dictionary 512 --manifest files/manifest.txt -o x.exe"), 1);
  EXPECT_NE(scratch.Read("err.txt").find("the i686 launcher cannot hold an LZMA dictionary of 512 MiB"),
            std::string::npos)
      << scratch.Read("err.txt");
}
// A tree with UTF-8 names, an empty folder and a copy, in either codec: expand makes the
// same tree (folders, empty ones too, and every file), and the copy is stored once only
// where the codec allows it.
TEST(LzmaPackCli, ATreeOfUtf8NamesExpandsAsItWasInEitherCodec) {
  TPackScratch scratch{"lzma_tree_cli", VESTRELPACK};
  const TBytes text = Text(50000, 7);
  const std::string body(text.begin(), text.end());
  fs::create_directories(scratch.Dir / "product/data/levels");
  fs::create_directories(scratch.Dir / "product/data/empty");
  scratch.Write("product/setup.exe", "MZ setup");
  scratch.Write("product/data/levels/übersicht.txt", body);
  scratch.Write("product/data/日本.txt", body);  // the same bytes again
  for (const char *codec : {"deflate", "lzma", "lzma-compact"}) {
    SCOPED_TRACE(codec);
    // The names carry the codec because all three rounds share one scratch folder.
    const std::string out = std::string(codec) + ".exe", dir = std::string("unpacked-") + codec;
    ASSERT_EQ(scratch.Run("build --codec " + std::string(codec) + " --dir product --command setup.exe -o " + out), 0)
        << scratch.Read("err.txt");
    // Compares two truth values, so it checks both directions: deflate must report the copy as
    // stored once, and the two LZMA codecs must not.
    EXPECT_EQ(scratch.Read("err.txt").find("stored once") != std::string::npos, std::string(codec) == "deflate")
        << scratch.Read("err.txt");
    ASSERT_EQ(scratch.Run("verify " + out), 0) << scratch.Read("out.txt");
    ASSERT_EQ(scratch.Run("expand " + out + " " + dir), 0) << scratch.Read("err.txt");
    EXPECT_EQ(scratch.Read(dir + "/data/levels/übersicht.txt"), body);
    EXPECT_EQ(scratch.Read(dir + "/data/日本.txt"), body);
    EXPECT_EQ(scratch.Read(dir + "/setup.exe"), "MZ setup");
    // No file lies in this folder, so the file checks above would not notice if it were missing.
    EXPECT_TRUE(fs::is_directory(scratch.Dir / dir / "data/empty"));
  }
}
#endif

}  // namespace
