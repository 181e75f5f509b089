// A vendor's branding of the launcher, piece by piece and as vestrelpack applies it:
// BMP files of every layout read to the same pixels and stored as the dialog shows
// them, the launcher's own pictures re-encoded byte for byte, the version block and
// the splash dialog read and written back unchanged and then edited, icons, strings
// and the application manifest. The launcher's resources come from SetVestrel.rc,
// compiled by windres into a .res file; BMP files are written here field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "ResFile.h"
#include "XmlPaths.h"
#include "resources/resource.h"
#include "tests/pe/TestImage.h"
#include "tools/pe/AppManifest.h"
#include "tools/pe/Branding.h"
#include "tools/pe/PEImage.h"
#include "tools/pe/SplashBitmap.h"
#if defined(VESTREL_HAVE_ZLIB)
#include "tests/pe/TestPng.h"
#endif
#include "tools/pe/VersionBlock.h"

namespace {

// Feeds hand-built or compiled bytes to the readers and writers of launcher resources and compares
// the results as pixels, strings or whole byte arrays. The compiled resources are parsed once into
// a shared static list, from which the tests of single pieces borrow references. The fixture near
// the end copies that list into a small PE image and saves it as the stub. Its runs then parse
// options, apply them, save the image and parse it again, so lookups see what was really stored.
// Damaged input has to be refused by an exception, in many cases one whose message is matched too.
// The constants are the standard Win32 resource type numbers.
constexpr uint16_t kRtBitmap = 2, kRtIcon = 3, kRtDialog = 5, kRtString = 6, kRtGroupIcon = 14, kRtVersion = 16;

// A file that cannot be opened gives an empty vector, not an error, so a wrong path shows up only
// in the parser or comparison that uses the bytes.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The function-local static is filled on the first call and lives until the process ends, so
// references into it can be held by callers without copying.
const std::vector<TResEntry> &LauncherRes() {
  static const std::vector<TResEntry> res = ReadResFile(VESTREL_LAUNCHER_RES);
  return res;
}
// Throws instead of returning null, so a resource missing from the compiled file ends the test
// with its type and name in the message. The reference points into the static list and stays
// valid.
const std::vector<uint8_t> &LauncherResource(uint16_t type, uint16_t name) {
  const TResEntry *entry = FindResEntry(LauncherRes(), type, name);
  if (entry == nullptr) throw std::runtime_error("no resource " + std::to_string(type) + "/" + std::to_string(name));
  return entry->Data;
}

// Little-endian, low 16 bits only; anything higher in x is dropped. The vector is not grown, so at
// + 1 must already lie inside it.
void Put16(std::vector<uint8_t> &b, size_t at, uint32_t x) { b[at] = uint8_t(x), b[at + 1] = uint8_t(x >> 8); }
// Two 16-bit halves, low half first: 0x80000000 is stored as 00 00 00 80.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t x) { Put16(b, at, x & 0xFFFF), Put16(b, at + 2, x >> 16); }
// The top byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24
// as a plain int would reach the sign bit.
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// ---------------------------------------------------------------------------------------
// BMP files written field by field.

struct TBmpLayout {
  uint32_t bpp = 24;
  uint32_t compression = 0;  // 0 BI_RGB, 3 BI_BITFIELDS
  uint32_t headerSize = 40;  // 40, or 56 (V3), 108 (V4), 124 (V5) with the masks inside
  // Written as a negative height, with the rows then stored from the top down.
  bool topDown = false;
  std::vector<uint32_t> palette;  // RGBQUAD words for bpp <= 8; clrUsed = its size
  uint32_t masks[4] = {};         // R, G, B, A for BI_BITFIELDS
};

// value(x, y) is what the file stores for the pixel, y counted from the top: an index,
// or the packed 16, 24 or 32-bit value.
std::vector<uint8_t> WriteBmp(const TBmpLayout &s, int w, int h, const std::function<uint32_t(int, int)> &value) {
  // With the 40-byte header the three masks follow it as extra words and push the palette and
  // pixels 12 bytes further; the longer headers already have room for them.
  const bool masksAfter = s.compression == 3 && s.headerSize == 40;
  // File header, info header, masks if they stand apart, then 4 bytes per colour: an 8-bit picture
  // with four colours has its pixels at 14 + 40 + 16 = 70.
  const size_t bitsAt = 14 + s.headerSize + (masksAfter ? 12 : 0) + 4 * s.palette.size();
  // Rows are rounded up to whole 32-bit words. Five pixels at 24 bits are 120 bits, (120 + 31) /
  // 32 = 4 words, so 16 bytes of which the last is padding.
  const size_t stride = (size_t(w) * s.bpp + 31) / 32 * 4;
  // Zero-filled, so header fields not written below, the row padding and the unused bits of packed
  // rows are all 0. The packing of small depths relies on this because it only ORs bits in.
  std::vector<uint8_t> f(bitsAt + stride * h, 0);
  f[0] = 'B', f[1] = 'M';
  Put32(f, 2, uint32_t(f.size()));
  Put32(f, 10, uint32_t(bitsAt));
  Put32(f, 14, s.headerSize);
  Put32(f, 18, uint32_t(w));
  // The negative height goes through uint32_t and is stored in two's complement, which is how a
  // reader of the signed field sees it.
  Put32(f, 22, uint32_t(s.topDown ? -h : h));
  Put16(f, 26, 1);
  Put16(f, 28, s.bpp);
  Put32(f, 30, s.compression);
  Put32(f, 46, uint32_t(s.palette.size()));
  if (s.compression == 3)  // right after BITMAPINFOHEADER's fields, inside a longer header or not
    for (int i = 0; i < (masksAfter ? 3 : 4); ++i) Put32(f, 14 + 40 + 4 * i, s.masks[i]);
  for (size_t i = 0; i < s.palette.size(); ++i)
    Put32(f, 14 + s.headerSize + (masksAfter ? 12 : 0) + 4 * i, s.palette[i]);
  for (int row = 0; row < h; ++row) {
    // row counts in file order and y from the top. For a bottom-up picture of height 3, file row 0
    // holds y = 2.
    const int y = s.topDown ? row : h - 1 - row;
    uint8_t *line = &f[bitsAt + stride * row];
    for (int x = 0; x < w; ++x) {
      const uint32_t v = value(x, y);
      // Below 8 bits the leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is
      // shifted by 4 and x = 1 by 0; at 1 bit, x = 2 is shifted by 5.
      if (s.bpp < 8) {
        const size_t bit = size_t(x) * s.bpp;
        line[bit / 8] |= uint8_t(v << (8 - s.bpp - bit % 8));
      } else {
        // Lowest byte first, so a 24-bit value 0xRRGGBB lands in the file as blue, green, red.
        for (uint32_t k = 0; k < s.bpp / 8; ++k) line[x * (s.bpp / 8) + k] = uint8_t(v >> (8 * k));
      }
    }
  }
  return f;
}

// Four colours every layout holds exactly: white, black, red, cyan.
constexpr uint32_t kColours[] = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FFFF};
// Row 0 gives 0 1 2 3 0 and row 1 gives 2 3 0 1 2, so the small picture uses all four colours and
// neighbours in a row always differ.
int Pattern(int x, int y) { return (x + 2 * y) % 4; }
constexpr int kW = 5, kH = 3;  // odd width: every row is padded

// One layout with two functions of the pixel: value is the raw number put into the file, expected
// the colour a reader has to make of it. They differ wherever the file holds indices, packed
// channels, swapped channels or alpha.
struct TFormatCase {
  const char *name;
  TBmpLayout layout;
  std::function<uint32_t(int, int)> value;
  std::function<uint32_t(int, int)> expected;  // 0x00RRGGBB
};

// Scales each 8-bit channel to its width by c * (2^bits - 1) / 255 and packs red highest. Channels
// of 0 and 255 become exactly 0 and the maximum, so nothing is lost for the four test colours: red
// is 0x7C00 in 5-5-5 and 0xF800 in 5-6-5.
uint32_t Pack(uint32_t rgb, int rBits, int gBits, int bBits) {
  auto down = [](uint32_t c, int bits) { return c * ((1u << bits) - 1) / 255; };
  return down(rgb >> 16 & 0xFF, rBits) << (gBits + bBits) | down(rgb >> 8 & 0xFF, gBits) << bBits |
         down(rgb & 0xFF, bBits);
}

// Each case goes through two round trips: file to pixels, then pixels to the dialog's stored form
// and, with a file header put in front, back to pixels. A fault in either the reader or the
// encoder shows as a wrong pixel under the case's name.
TEST(SplashBitmap, ReadsEveryLayoutToTheSamePixels) {
  const std::vector<uint32_t> four(std::begin(kColours), std::end(kColours));
  // A full palette whose first four entries are the test colours. The filler behind them is never
  // named, as Pattern stays within 0 to 3.
  std::vector<uint32_t> full(256, 0x00ABCDEF);
  std::copy(four.begin(), four.end(), full.begin());
  auto colour = [](int x, int y) { return kColours[Pattern(x, y)]; };
  auto index = [](int x, int y) { return uint32_t(Pattern(x, y)); };
  // Per channel c * a / 255 + (255 - a), rounded: the colour laid over white. Black with alpha 60
  // becomes 195 in each channel, and alpha 0 gives white whatever the colour was.
  auto blend = [](uint32_t rgb, uint32_t a) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) out |= uint32_t(std::lround((rgb >> shift & 0xFF) * a / 255.0 + (255 - a))) << shift;
    return out;
  };
  // Shared by the three V5 cases. Alpha 255 throughout leaves the colours alone, and alpha 0 in
  // the whole picture counts as no alpha at all, so the plain colours are expected. With alpha x *
  // 60 the other columns are not 0, so column 0 really is transparent and comes out white.
  TBmpLayout v5{32, 3, 124, false, {}, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
  // Several of these functions capture the lambdas above by reference, so the table must not
  // outlive this test body.
  const TFormatCase cases[] = {
      {"1 bit",
       {1, 0, 40, false, {0x000000, 0xFFFFFF}, {}},
       [](int x, int y) { return uint32_t((x + y) % 2); },
       [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; }},
      {"4 bits", {4, 0, 40, false, four, {}}, index, colour},
      {"8 bits, 256 colours", {8, 0, 40, false, full, {}}, index, colour},
      {"8 bits top-down", {8, 0, 40, true, four, {}}, index, colour},
      {"16 bits 5-5-5", {16, 0, 40, false, {}, {}}, [&](int x, int y) { return Pack(colour(x, y), 5, 5, 5); }, colour},
      {"16 bits 5-6-5 masks",
       {16, 3, 40, false, {}, {0xF800, 0x07E0, 0x001F}},
       [&](int x, int y) { return Pack(colour(x, y), 5, 6, 5); },
       colour},
      {"24 bits", {24, 0, 40, false, {}, {}}, colour, colour},
      {"24 bits top-down", {24, 0, 40, true, {}, {}}, colour, colour},
      {"32 bits, fourth byte ignored",
       {32, 0, 40, false, {}, {}},
       [&](int x, int y) { return 0x7F000000 | colour(x, y); },
       colour},
      {"32 bits masks in reverse",
       {32, 3, 40, false, {}, {0x000000FF, 0x0000FF00, 0x00FF0000}},
       [&](int x, int y) {
         const uint32_t c = colour(x, y);
         // Swaps red and blue to match the reversed masks: red 0xFF0000 is stored as 0x0000FF. The
         // last shift leaves only the red byte because the colour has nothing above bit 23.
         return (c & 0xFF) << 16 | (c & 0xFF00) | c >> 16;
       },
       colour},
      {"32 bits V5 opaque", v5, [&](int x, int y) { return 0xFF000000 | colour(x, y); }, colour},
      {"32 bits V5, no alpha written", v5, colour, colour},
      {"32 bits V5 translucent onto white", v5, [&](int x, int y) { return uint32_t(x * 60) << 24 | colour(x, y); },
       [&](int x, int y) { return blend(colour(x, y), uint32_t(x * 60)); }},
  };
  for (const TFormatCase &c : cases) {
    SCOPED_TRACE(c.name);
    TBmpPicture p;
    // An assertion rather than an expectation: after a throw p would still be the empty picture,
    // and the pixel loops below would index into nothing.
    ASSERT_NO_THROW(p = ReadBmp(WriteBmp(c.layout, kW, kH, c.value)));
    ASSERT_EQ(p.Width, kW);
    ASSERT_EQ(p.Height, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) EXPECT_EQ(p.Rgb(x, y), c.expected(x, y)) << x << "," << y;

    // Stored for the dialog and read back as a BMP file again: the same pixels.
    const std::vector<uint8_t> dib = SplashDib(p);
    // A bitmap resource is a BMP file without its 14-byte file header, so that much room is left
    // in front and only the signature and the pixel offset are filled in.
    std::vector<uint8_t> file(14 + dib.size(), 0);
    file[0] = 'B', file[1] = 'M';
    // The pixel offset has to count the palette. Offset 32 of the info header is the number of
    // colours used, where 0 stands for the full 256 at 8 bits: 4 colours give 14 + 40 + 16 = 70.
    Put32(file, 10, 14 + 40 + 4 * (Get32(dib, 32) ? Get32(dib, 32) : (dib[14] == 8 ? 256 : 0)));
    std::copy(dib.begin(), dib.end(), file.begin() + 14);
    const TBmpPicture back = ReadBmp(file);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) EXPECT_EQ(back.Rgb(x, y), c.expected(x, y)) << "stored, " << x << "," << y;
    // Byte 14 of the info header is the bit depth and the word at 16 the compression, where 1
    // means BI_RLE8. This holds for true-colour sources too, since the depth stored follows the
    // colours in use, not the file's.
    EXPECT_EQ(dib[14], 8) << "few colours: 8 bits";
    EXPECT_EQ(Get32(dib, 16), 1u) << "run-length encoded, as the stub's own pictures";
  }
}

TEST(SplashBitmap, ManyColoursStayTrueColour) {
  // x * 13 ends at 247, so the red byte tells the columns apart, and within a column the green
  // differs by row. That makes 300 different colours, more than the 256 an 8-bit palette can hold.
  const int w = 20, h = 15;  // 300 colours
  auto colour = [](int x, int y) { return uint32_t(x * 13) << 16 | uint32_t(y * 17) << 8 | uint32_t(x * y); };
  const TBmpPicture p = ReadBmp(WriteBmp({24, 0, 40, false, {}, {}}, w, h, colour));
  const std::vector<uint8_t> dib = SplashDib(p);
  EXPECT_EQ(dib[14], 24);
  EXPECT_EQ(Get32(dib, 16), 0u) << "BI_RGB";
  // Bottom-up rows of 60 bytes (a multiple of 4): pixel (x, y) at row h-1-y.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The pixels start right after the 40-byte header as there is no palette. Pixel (0, 0) is in
      // the last stored row, at 40 + 14 * 60 = 880.
      const size_t at = 40 + size_t(h - 1 - y) * 60 + 3 * x;
      EXPECT_EQ(uint32_t(dib[at + 2] << 16 | dib[at + 1] << 8 | dib[at]), colour(x, y));
    }
}

TEST(SplashBitmap, TheStubsOwnPicturesReencodeByteForByte) {
  // The committed BMP files hold what scripts/rle8.py wrote; windres stores them
  // without their 14-byte file header.
  const struct {
    const char *file;
    uint16_t id;
  } pictures[] = {{VESTREL_SOURCE_DIR "/resources/Logo.bmp", IDB_LOGO},
                  {VESTREL_SOURCE_DIR "/resources/Title.bmp", IDB_TITLE}};
  for (const auto &picture : pictures) {
    SCOPED_TRACE(picture.file);
    // Comparing whole resources pins down the header, the order of the palette and the way the
    // encoder splits rows into runs. A change that still decodes to the same pixels but picks
    // other runs fails here.
    EXPECT_EQ(SplashDib(ReadBmp(ReadFile(picture.file))), LauncherResource(kRtBitmap, picture.id));
  }
}

TEST(SplashBitmap, RefusesDamagedFiles) {
  const std::vector<uint8_t> good =
      WriteBmp({8, 0, 40, false, {0, 0xFFFFFF}, {}}, 4, 2, [](int x, int) { return uint32_t(x % 2); });
  // Patches a copy of the good file, lowest byte first. A bytes of 1 or 2 keeps the neighbouring
  // field intact. The offsets used are 10 for the pixel offset, 14 header size, 18 width, 22
  // height, 26 planes, 28 depth, 30 compression and 46 colours used.
  auto with = [&](size_t at, uint32_t value, int bytes = 4) {
    std::vector<uint8_t> f = good;
    for (int i = 0; i < bytes; ++i) f[at + i] = uint8_t(value >> (8 * i));
    return f;
  };
  // An 8-bit run-length picture of width 4 from raw pairs.
  auto rle = [&](const std::vector<uint8_t> &pairs) {
    // File header, info header and the two palette entries: 62 bytes, taken over from the good
    // file, so width 4, height 2 and colours 0 and 1 hold for the run-length pictures too.
    const size_t bitsAt = 14 + 40 + 8;
    std::vector<uint8_t> f(bitsAt + pairs.size());
    std::copy(good.begin(), good.begin() + bitsAt, f.begin());
    std::copy(pairs.begin(), pairs.end(), f.begin() + bitsAt);
    // Compression 1 is BI_RLE8. There a pair is a count and a colour, while a count of 0 escapes:
    // 0 0 ends a row, 0 1 ends the bitmap, 0 2 is a delta, and 0 n with n from 3 up starts n
    // literal bytes.
    Put32(f, 30, 1);
    return f;
  };
  // Each file breaks one rule, and the message fragment proves it was refused for that rule and
  // not for another. The good file is 70 bytes long: a palette of 300 exceeds what 8 bits can
  // name, while one of 200 is allowed but would need 54 + 800 bytes.
  const struct {
    const char *name;
    std::vector<uint8_t> file;
    const char *message;
  } cases[] = {
      {"empty", {}, "not a BMP file"},
      {"no BM", with(0, 'X', 1), "not a BMP file"},
      {"core header", with(14, 12), "only BITMAPINFOHEADER"},
      {"two planes", with(26, 2, 2), "2 planes"},
      {"width 0", with(18, 0), "a picture of 0 x 2 pixels"},
      {"too many pixels", with(18, 3000000), "a picture of 3000000 x 2 pixels"},
      {"the most negative height", with(22, 0x80000000), "a picture of 4 x -2147483648 pixels"},
      {"5 bits per pixel", with(28, 5, 2), "5 bits per pixel with compression 0"},
      {"RLE4", with(30, 2), "with compression 2"},
      {"palette larger than the depth", with(46, 300), "a palette of 300 colours for 8 bits"},
      {"palette past the end", with(46, 200), "the palette lies past the end"},  // 200 of 256 fit 8 bits
      {"pixels past the end", with(10, 5000), "the pixel data lies past the end"},
      {"index outside the palette", with(14 + 40 + 8, 7, 1), "names colour 7 of a palette of 2"},
      {"mask with a gap",
       [&] {
         // 0xF0F has bits 4 to 7 clear between two groups of set bits. The pixels are all 0 and
         // the layout is otherwise valid, which leaves the mask as the reason for the refusal.
         std::vector<uint8_t> f =
             WriteBmp({32, 3, 40, false, {}, {0xF0F, 0xF000, 0xF0000}}, 2, 2, [](int, int) { return 0u; });
         return f;
       }(),
       "not one run of bits"},
      {"RLE delta", rle({4, 0, 0, 2, 1, 1}), "delta escapes"},
      {"RLE run past the row", rle({5, 1, 0, 0}), "a run passes the row's end"},
      {"RLE short row", rle({3, 1, 0, 0}), "a row is not filled exactly"},
      {"RLE no end", rle({4, 1, 0, 0, 4, 1}), "ends without an end-of-bitmap"},
      {"RLE too few rows", rle({4, 1, 0, 1}), "fewer rows than the height"},
      {"RLE too many rows", rle({4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1}), "more rows than the height"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Caught by hand rather than with EXPECT_THROW because the message has to be looked at; a read
    // that returns normally is reported as a failure.
    try {
      ReadBmp(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const EBitmapError &e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
  // And a well-formed run-length picture of two rows reads.
  // Bottom row first: a run of two 1s and two 0s; then an absolute stretch 0 1 0 1.
  const TBmpPicture p = ReadBmp(rle({2, 1, 2, 0, 0, 0, 0, 4, 0, 1, 0, 1, 0, 1}));
  // The first stored row is the bottom one, y = 1, and decodes to 1 1 0 0; the literal row above
  // it is 0 1 0 1. Four literal bytes are an even number, so no filler byte stands before the
  // closing 0 1.
  EXPECT_EQ(p.Rgb(0, 1), 0xFFFFFFu);
  EXPECT_EQ(p.Rgb(2, 1), 0u);
  EXPECT_EQ(p.Rgb(0, 0), 0u);
  EXPECT_EQ(p.Rgb(3, 0), 0xFFFFFFu);
}

// ---------------------------------------------------------------------------------------
// The version block.

TEST(VersionBlock, TheStubsBlockReadsAndWritesBackUnchanged) {
  const std::vector<uint8_t> &bytes = LauncherResource(kRtVersion, 1);
  const TVersionNode root = ParseVersionBlock(bytes);
  EXPECT_EQ(root.Key, u"VS_VERSION_INFO");
  // Parsing has to keep enough for an exact rewrite, padding and lengths included. The edits in
  // the next tests build on this: whatever they do not touch must come back as it was.
  EXPECT_EQ(SerializeVersionBlock(root), bytes);
  EXPECT_EQ(VersionString(root, u"FileDescription"), u"Engine Setup");
  EXPECT_EQ(VersionString(root, u"OriginalFilename"), u"SetVestrel.exe");
  // An empty string is the answer here, not an exception, so a caller need not check first whether
  // the name has a value.
  EXPECT_EQ(VersionString(root, u"LegalCopyright"), u"");
  // The flag picks the number: false is the file version, true the product version, as the
  // branding test with --file-version confirms.
  EXPECT_EQ(FixedVersion(root, false), (TVersionNumber{1, 1, 0, 30}));
  EXPECT_EQ(FixedVersion(root, true), (TVersionNumber{1, 1, 0, 30}));
}

TEST(VersionBlock, StringsAndNumbersSetReadBack) {
  TVersionNode root = ParseVersionBlock(LauncherResource(kRtVersion, 1));
  SetVersionString(root, u"CompanyName", u"Acme \u00C6 Ltd");   // replaced
  SetVersionString(root, u"LegalCopyright", u"(C) 2026 Acme");  // added
  // The two versions get different numbers in every part but one, so mixing up the two would show.
  // 65535 is the largest value a 16-bit part can hold.
  SetFixedVersion(root, false, {2, 1, 0, 7});
  SetFixedVersion(root, true, {65535, 0, 3, 1});
  const std::vector<uint8_t> bytes = SerializeVersionBlock(root);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, int(bytes.size())) << "the root's length is the block's";
  const TVersionNode back = ParseVersionBlock(bytes);
  EXPECT_EQ(VersionString(back, u"CompanyName"), u"Acme \u00C6 Ltd");
  EXPECT_EQ(VersionString(back, u"LegalCopyright"), u"(C) 2026 Acme");
  EXPECT_EQ(VersionString(back, u"ProductName"), u"SetVestrel") << "untouched";
  EXPECT_EQ(FixedVersion(back, false), (TVersionNumber{2, 1, 0, 7}));
  EXPECT_EQ(FixedVersion(back, true), (TVersionNumber{65535, 0, 3, 1}));
  // Writing the reparsed tree again must give the same bytes, which shows that the lengths and
  // padding of the edited block agree with what the parser reads.
  EXPECT_EQ(SerializeVersionBlock(back), bytes);
}

TEST(VersionBlock, VersionNumbers) {
  const struct {
    const char *text;
    bool ok;
    TVersionNumber number;
  } cases[] = {
      {"2", true, {2, 0, 0, 0}},
      {"2.1", true, {2, 1, 0, 0}},
      {"2.1.0.7", true, {2, 1, 0, 7}},
      {"65535.0.0.65535", true, {65535, 0, 0, 65535}},
      {"", false, {}},
      {"2.", false, {}},
      {".2", false, {}},
      {"2..1", false, {}},
      {"1.2.3.4.5", false, {}},
      {"65536", false, {}},
      {"1.2b", false, {}},
      {"-1", false, {}},
      {" 1", false, {}},
      {"0000001", false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_EQ(ParseVersionNumber(c.text), c.number);
    } else {
      EXPECT_THROW(ParseVersionNumber(c.text), EVersionBlockError);
    }
  }
}

TEST(VersionBlock, RefusesDamagedBlocks) {
  const std::vector<uint8_t> &good = LauncherResource(kRtVersion, 1);
  // Patches one 16-bit field of the root node's header: offset 0 is the length of the whole node,
  // offset 2 the length of its value.
  auto with = [&](size_t at, uint16_t value) {
    std::vector<uint8_t> b = good;
    Put16(b, at, value);
    return b;
  };
  const std::vector<uint8_t> cases[] = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 20),  // cut
      with(0, 4),                                             // shorter than a header
      with(0, uint16_t(good.size() + 4)),                     // longer than the data
      with(2, 2000),                                          // a binary value past its node
  };
  for (const auto &bytes : cases) EXPECT_THROW(ParseVersionBlock(bytes), EVersionBlockError) << bytes.size();
  // A key without its terminating zero inside its node.
  std::vector<uint8_t> noEnd = {12, 0, 0, 0, 1, 0, 'A', 0, 'B', 0, 'C', 0};
  // The node claims 12 bytes: 6 of header, then A, B and C as 16-bit characters right up to the
  // end. Looking for the zero any further would leave the node.
  EXPECT_THROW(ParseVersionBlock(noEnd), EVersionBlockError);
  // Nodes nested deeper than the format goes.
  std::vector<uint8_t> deep;
  // Each node is 12 bytes: a 6-byte header, the key K with its zero, and 2 bytes of padding to a
  // multiple of 4. The lengths are filled in afterwards, when the total is known.
  for (int i = 0; i < 10; ++i) deep.insert(deep.end(), {0, 0, 0, 0, 1, 0, 'K', 0, 0, 0, 0, 0});
  // Every length runs to the end of the data, 120 for the first, 108 for the second, down to 12,
  // so each node contains all those behind it and the nesting is ten deep.
  for (size_t i = 0; i < 10; ++i) Put16(deep, 12 * i, uint16_t(deep.size() - 12 * i));
  EXPECT_THROW(ParseVersionBlock(deep), EVersionBlockError);
  // No string table, no fixed part: refused by the edits, not mangled.
  TVersionNode bare;
  // A root with the right key but neither value nor children, so each edit lacks the place it
  // would write to and has to throw rather than invent one.
  bare.Key = u"VS_VERSION_INFO";
  EXPECT_THROW(SetVersionString(bare, u"CompanyName", u"x"), EVersionBlockError);
  EXPECT_THROW(SetFixedVersion(bare, false, {1, 0, 0, 0}), EVersionBlockError);
}

// ---------------------------------------------------------------------------------------
// The splash dialog's texts.

TEST(SplashTexts, ReplacedWithAmpersandsDoubledAndTheRestKept) {
  const std::vector<uint8_t> &dialog = LauncherResource(kRtDialog, IDD_SPLASH);
  // A null pointer means leave that text alone. With both null the dialog is still parsed and
  // rebuilt, so this checks the rebuild without any edit mixed in.
  EXPECT_EQ(SetSplashTexts(dialog, nullptr, nullptr), dialog) << "taken apart and put together unchanged";
  const std::u16string text0 = SplashText(dialog, 0), notice0 = SplashText(dialog, 1);
  EXPECT_EQ(text0, u"Initializing the Vestrel Engine...");
  // rfind with position 0 can match only at the start, which makes it a test for a prefix.
  EXPECT_EQ(notice0.rfind(u"Copyright", 0), 0u);

  // Each text has a single ampersand. A static control takes one as the mark of an underlined
  // letter, so it has to be stored doubled to be seen as itself.
  const std::u16string text = u"Installing M\u00FCller & S\u00F6hne Suite...", notice = u"(C) 2026 M&S";
  const std::vector<uint8_t> both = SetSplashTexts(dialog, &text, &notice);
  EXPECT_EQ(SplashText(both, 0), u"Installing M\u00FCller && S\u00F6hne Suite...");
  EXPECT_EQ(SplashText(both, 1), u"(C) 2026 M&&S");
  const std::vector<uint8_t> one = SetSplashTexts(dialog, nullptr, &notice);
  EXPECT_EQ(SplashText(one, 0), text0);
  // Putting the old texts back gives the original bytes: nothing else moved.
  const std::u16string empty;
  EXPECT_EQ(SetSplashTexts(both, &text0, &notice0), dialog);
  // A pointer to an empty string is not the same as null: it sets the text to nothing.
  EXPECT_EQ(SplashText(SetSplashTexts(dialog, &empty, nullptr), 0), u"");
  // Emptying the text moves the controls behind it, and each control starts on a 4-byte boundary.
  // Getting the original bytes back shows that the padding is worked out anew and not carried
  // along.
  EXPECT_EQ(SetSplashTexts(SetSplashTexts(dialog, &empty, nullptr), &text0, nullptr), dialog);

  // Controls whose class is given by name (as windres writes other classes) count too.
  std::vector<uint8_t> named(18 + 6, 0);
  // The 24 bytes are the 18-byte dialog header and three zero words: no menu, the default window
  // class, no title. Without the font style bit no font data follows, so the controls come next.
  Put32(named, 0, 0x80000000);  // WS_POPUP, no font
  named[8] = 2;                 // two controls
  for (const char16_t *title : {u"one", u"two"}) {
    // Controls start at multiples of 4. The first begins at 24 and ends at 24 + 18 + 14 + 8 + 2 =
    // 66, so two zero bytes bring the second to 68.
    named.resize((named.size() + 3) & ~size_t{3}, 0);
    named.resize(named.size() + 18, 0);
    // Class name and title are both zero-terminated 16-bit strings here, in that order. The odd
    // capitals check that the class is matched without regard to case.
    for (const char16_t *p : {u"StAtIc", title}) {
      for (; *p; ++p) named.push_back(uint8_t(*p)), named.push_back(0);
      named.push_back(0), named.push_back(0);
    }
    named.push_back(0), named.push_back(0);  // no creation data
  }
  EXPECT_EQ(SplashText(named, 0), u"one");
  const std::u16string three = u"three";
  EXPECT_EQ(SplashText(SetSplashTexts(named, nullptr, &three), 1), three);

  std::vector<uint8_t> extended = dialog;
  // A first word of 1 followed by 0xFFFF is how the extended dialog template announces itself. Its
  // fields are laid out differently, so it must be refused and not read as the plain form.
  Put16(extended, 0, 1), Put16(extended, 2, 0xFFFF);
  EXPECT_THROW(SetSplashTexts(extended, &text, nullptr), EBrandingError);
  EXPECT_THROW(SetSplashTexts(std::vector<uint8_t>(dialog.begin(), dialog.begin() + 60), &text, nullptr),
               EBrandingError);
}

// ---------------------------------------------------------------------------------------
// Icons and strings.

TEST(Icon, GroupDirectoryAndImagesFromAnIcoFile) {
  const std::vector<uint8_t> ico = ReadFile(VESTREL_SOURCE_DIR "/resources/SetVestrel.ico");
  // 5 is the resource id for the first image; the next one gets 6, as the loop below checks.
  const TIconResources r = ReadIco(ico, 5);
  ASSERT_EQ(r.Images.size(), 2u);
  // A group is a 6-byte header and 14 bytes per image.
  ASSERT_EQ(r.Group.size(), 6u + 2 * 14);
  EXPECT_EQ(std::vector<uint8_t>(r.Group.begin(), r.Group.begin() + 6), (std::vector<uint8_t>{0, 0, 1, 0, 2, 0}));
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // An entry takes 16 bytes in the file but 14 in the group, because a 4-byte file offset gives
    // way to a 2-byte resource id. The two positions therefore drift apart by 2 with every image.
    const size_t e = 6 + 16 * i, g = 6 + 14 * i;
    // The file's entry up to its size, then the image's resource id instead of its offset.
    EXPECT_TRUE(std::equal(ico.begin() + e, ico.begin() + e + 12, r.Group.begin() + g));
    EXPECT_EQ(r.Group[g + 12] | r.Group[g + 13] << 8, int(5 + i));
    // The last two fields of a file entry, the image's length at 8 and its position at 12, say
    // which bytes must have become the image resource.
    const uint32_t size = Get32(ico, e + 8), offset = Get32(ico, e + 12);
    EXPECT_EQ(r.Images[i], std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size));
  }
  // What windres made of the same file: the same group and images (ids from 1).
  const TIconResources fromOne = ReadIco(ico, 1);
  EXPECT_EQ(fromOne.Group, LauncherResource(kRtGroupIcon, 1));
  EXPECT_EQ(fromOne.Images[0], LauncherResource(kRtIcon, 1));

  // Writes four bytes, so with(0, 0x00020000) sets the type at offset 2 to 2, and with(4, 0)
  // clears the image count together with the two bytes behind it. An image offset of 6 points back
  // into the directory, where neither a bitmap header nor a PNG signature stands.
  auto with = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> f = ico;
    Put32(f, at, value);
    return f;
  };
  const struct {
    std::vector<uint8_t> file;
    const char *message;
  } bad[] = {
      {{}, "not an icon file"},
      {with(0, 0x00020000), "not an icon file"},  // a cursor
      {with(4, 0), "holds no image"},
      {with(4, 1000), "directory ends early"},
      {with(6 + 8, 0x100000), "lies past the end"},
      {with(6 + 12, 6), "neither a bitmap nor PNG"},
  };
  for (const auto &c : bad) {
    try {
      ReadIco(c.file, 1);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const EBrandingError &e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

TEST(StringBlock, SetsOnlyItsOwnIds) {
  // A string block holds 16 consecutive ids, and block 1 holds 0 to 15. Id 17 belongs to block 2
  // and has to be passed over without an error, so one list can serve several blocks.
  const std::vector<uint8_t> block = SetBlockStrings({}, 1, {{1, u"Acme"}, {2, u"Acme Suite"}, {17, u"other block"}});
  std::vector<uint8_t> expected;
  // A string is stored as its length in 16-bit units and then the units, with no zero at the end.
  // Ids without a text still take a length of 0, because a string is found only by counting from
  // the front.
  auto add = [&](const std::u16string &s) {
    expected.push_back(uint8_t(s.size())), expected.push_back(0);
    for (char16_t c : s) expected.push_back(uint8_t(c)), expected.push_back(uint8_t(c >> 8));
  };
  for (int id = 0; id < 16; ++id) add(id == 1 ? u"Acme" : id == 2 ? u"Acme Suite" : u"");
  EXPECT_EQ(block, expected);
  // An existing block keeps what it holds.
  const std::vector<uint8_t> again = SetBlockStrings(block, 1, {{2, u"B"}});
  expected.clear();
  for (int id = 0; id < 16; ++id) add(id == 1 ? u"Acme" : id == 2 ? u"B" : u"");
  EXPECT_EQ(again, expected);
  // The length word promises five characters where only one follows. The block is refused even
  // though there is nothing to set.
  EXPECT_THROW(SetBlockStrings({5, 0, 'a', 0}, 1, {}), EBrandingError) << "a string past the block's end";
}

// ---------------------------------------------------------------------------------------
// The application manifest.

TEST(AppManifest, OnlyWhatIsAskedFor) {
  const char *const supportedWin10 = "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>";
  // The absent lists matter as much as the present ones: an empty level must leave out trustInfo
  // altogether, and settings not asked for must not show up with some default value.
  const struct {
    const char *level;
    TDpiAwareness dpi;
    bool visualStyles;
    std::vector<const char *> present, absent;
  } cases[] = {
      {"asInvoker",
       TDpiAwareness::None,
       false,
       {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", supportedWin10},
       {"dpiAware", "Common-Controls"}},
      {"requireAdministrator",
       TDpiAwareness::System,
       true,
       {"level=\"requireAdministrator\"", ">true</dpiAware>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""},
       {}},
      {"", TDpiAwareness::System, false, {">true</dpiAware>", supportedWin10}, {"trustInfo", "Common-Controls"}},
      {"", TDpiAwareness::None, true, {"publicKeyToken=\"6595b64144ccf1df\""}, {"trustInfo", "dpiAware"}},
  };
  for (const auto &c : cases) {
    TAppManifestOptions options;
    options.ExecutionLevel = c.level;
    options.DpiAwareness = c.dpi;
    options.VisualStyles = c.visualStyles;
    const std::string xml = AppManifestXml(options);
    SCOPED_TRACE(xml);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<assembly ", 0), 0u);
    // 13 is the length of the closing tag, 11 characters, and the line break, 2.
    EXPECT_EQ(xml.substr(xml.size() - 13), "</assembly>\r\n");
    for (const char *p : c.present) EXPECT_NE(xml.find(p), std::string::npos) << p;
    for (const char *a : c.absent) EXPECT_EQ(xml.find(a), std::string::npos) << a;
    // Read as unsigned char, since with a signed char a byte above 0x7F would be negative and pass
    // the comparison.
    for (unsigned char ch : xml) EXPECT_LT(ch, 0x80);
  }
  TAppManifestOptions o;
  const std::string level = "asinvoker";  // the loader compares exactly
  EXPECT_THROW(TakeAppManifestOption(
                   "--execution-level", [&]() -> const std::string & { return level; }, o),
               Exception);
  // False means the option is not one of these, so a caller can offer it to another parser.
  EXPECT_FALSE(TakeAppManifestOption(
      "--level", [&]() -> const std::string & { return level; }, o));
  // Neither the refused level nor the unknown option may leave a mark, or a manifest would be
  // written that nobody asked for.
  EXPECT_FALSE(o.Requested());
}

// Options as vestrelpack gets them, through TakeAppManifestOption.
TAppManifestOptions ManifestOptions(const std::vector<std::string> &args) {
  TAppManifestOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    // The position of the option is kept because value() moves i on to the argument it hands out;
    // the failure message would otherwise name the value.
    const size_t at = i;
    // Steps to the next argument and returns it, after which the loop's own increment goes past
    // it. With no argument left, at() throws.
    auto value = [&]() -> const std::string & { return args.at(++i); };
    EXPECT_TRUE(TakeAppManifestOption(args[at], value, options)) << args[at];
  }
  return options;
}

// The loader sees a setting only in its own namespace, below asm.v3's
// application/windowsSettings: the XML is read back by namespace, not by text.
TEST(AppManifest, WindowsSettingsInTheirNamespaces) {
  const std::string settings =
      "{urn:schemas-microsoft-com:asm.v1}assembly/{urn:schemas-microsoft-com:asm.v3}application/"
      "{urn:schemas-microsoft-com:asm.v3}windowsSettings";
  const std::string dpiAware = settings + "/{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware";
  const std::string dpiAwareness = settings + "/{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness";
  const std::string longPathAware = settings + "/{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware";
  // The settings list is compared whole and in order, so a setting too many fails like one
  // missing. Each setting takes two lines, one for the element and one for its text. The last row
  // has none, as visual styles and execution level belong elsewhere in the manifest.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> settings;  // every line below windowsSettings
  } cases[] = {
      {{"--dpi-aware"}, {dpiAware, dpiAware + "=true"}},
      {{"--dpi-awareness", "system"}, {dpiAware, dpiAware + "=true"}},
      {{"--dpi-aware", "--dpi-awareness", "system"}, {dpiAware, dpiAware + "=true"}},
      {{"--dpi-awareness", "permonitorv2"},
       {dpiAware, dpiAware + "=true/pm", dpiAwareness, dpiAwareness + "=PerMonitorV2, PerMonitor"}},
      {{"--long-path-aware"}, {longPathAware, longPathAware + "=true"}},
      {{"--long-path-aware", "--dpi-awareness", "permonitorv2", "--visual-styles"},
       {dpiAware, dpiAware + "=true/pm", dpiAwareness, dpiAwareness + "=PerMonitorV2, PerMonitor", longPathAware,
        longPathAware + "=true"}},
      {{"--execution-level", "asInvoker", "--long-path-aware", "--dpi-aware"},
       {dpiAware, dpiAware + "=true", longPathAware, longPathAware + "=true"}},
      {{"--execution-level", "asInvoker", "--visual-styles"}, {}},
  };
  for (const auto &c : cases) {
    const TAppManifestOptions options = ManifestOptions(c.args);
    ASSERT_TRUE(options.Requested());
    const std::string xml = AppManifestXml(options);
    SCOPED_TRACE(xml);
    const std::vector<std::string> paths = xml_paths::XmlPaths(xml);
    // The reader reports bad XML as a first line starting with "malformed" instead of throwing.
    // Without this check such a result would only show up as missing settings.
    ASSERT_NE(paths.at(0).rfind("malformed", 0), 0u) << paths[0];
    std::vector<std::string> below;
    size_t applications = 0;
    for (const std::string &p : paths) {
      if (p.rfind(settings + "/", 0) == 0) below.push_back(p);
      // Counted over all paths because two application elements with one setting each would give
      // the same list of settings as one element with both.
      applications += p == "{urn:schemas-microsoft-com:asm.v1}assembly/{urn:schemas-microsoft-com:asm.v3}application";
    }
    EXPECT_EQ(below, c.settings);
    EXPECT_EQ(applications, c.settings.empty() ? 0u : 1u) << "one application element holds every setting";
  }
  // The wrong closing tag starts at offset 6, after two tags of three characters.
  EXPECT_EQ(xml_paths::XmlPaths("<a><b></a>"), std::vector<std::string>{"malformed at 6"}) << "the reader itself";

  // Refused: a name the option does not know (the loader reads the value as written),
  // and two different awarenesses, in either order.
  const std::vector<std::string> refused[] = {
      {"--dpi-awareness", "PerMonitorV2"},
      {"--dpi-awareness", "permonitor"},
      {"--dpi-aware", "--dpi-awareness", "permonitorv2"},
      {"--dpi-awareness", "permonitorv2", "--dpi-aware"},
      {"--dpi-awareness", "permonitorv2", "--dpi-awareness", "system"},
  };
  for (const auto &args : refused) EXPECT_THROW(ManifestOptions(args), Exception) << args.back();
}

// ---------------------------------------------------------------------------------------
// Everything at once, on a stub image that carries the launcher's resources.

class BrandingOfAStub : public ::testing::Test {
protected:
  void SetUp() override {
    TPEImage image(pe_test::MakeImage(false, pe_test::TLayout::ResourcesThenReloc).Bytes);
    // Every compiled resource goes into the generated image under its own type and name, so the
    // stub has the same pictures, dialog, icons and version block that the tests above look at one
    // by one.
    for (const TResEntry &r : LauncherRes())
      image.SetResource(TResourceKey::FromId(r.Type), TResourceKey::FromId(r.Name), r.Data);
    // Kept as bytes, not as a parsed image. Each Brand call parses them afresh, so no run sees
    // what another one changed.
    stub_ = image.Save();
    files_["logo.bmp"] =
        WriteBmp({24, 0, 40, false, {}, {}}, 90, 80, [](int x, int y) { return uint32_t(x * 2 + y) << 8; });
    // One pixel wider than the 100 x 86 the logo has room for, while the height is well inside, so
    // only the width can be the reason it is refused.
    files_["big.bmp"] = WriteBmp({24, 0, 40, false, {}, {}}, 101, 10, [](int, int) { return 0u; });
    // The stub's logo grown by 150% (rounded up) and one pixel more.
    files_["logo150.bmp"] = WriteBmp({24, 0, 40, false, {}, {}}, 150, 129, [](int x, int) { return uint32_t(x) << 16; });
    files_["logo151.bmp"] = WriteBmp({24, 0, 40, false, {}, {}}, 151, 10, [](int, int) { return 0u; });
    files_["icon.ico"] = ReadFile(VESTREL_SOURCE_DIR "/tests/pe/tiny.ico");
  }
  // Builds with options (for a launcher written to output, when given); returns the image read back.
  TPEImage Brand(const std::vector<std::string> &args, const std::string &output = std::string()) {
    TBranding b;
    for (size_t i = 0; i < args.size(); ++i) {
      // Moves i on to the option's value, so the loop goes on behind it. Options without a value
      // never call this.
      auto value = [&]() -> const std::string & { return args[++i]; };
      if (!TakeBrandingOption(args[i], value, b)) throw std::runtime_error("not a branding option: " + args[i]);
    }
    // Runs after all options are read and before anything is applied, since the names taken from
    // the output file may only fill what no option has set.
    if (!output.empty()) DefaultVersionNames(b, output);
    TPEImage image(stub_);
    // Files come from the map by name, so no test writes to disk, and a path not in the map fails
    // with the message the refusal test expects of a missing file.
    ApplyBranding(image, b, [&](const std::string &path) {
      if (!files_.count(path)) throw Exception("Cannot open file " + path);
      return files_.at(path);
    });
    // Saved and parsed once more, so a resource that was changed in memory but not written
    // properly is caught by the lookups.
    return TPEImage(image.Save());
  }
  // Returns null when the type or the id is missing, otherwise the bytes of the first language.
  // The pointer leads into the image and must not be used once that image is gone.
  static const std::vector<uint8_t> *Find(const TPEImage &image, uint16_t type, uint16_t id) {
    const auto t = image.Resources().find(TResourceKey::FromId(type));
    if (t == image.Resources().end()) return nullptr;
    const auto n = t->second.find(TResourceKey::FromId(id));
    return n == t->second.end() ? nullptr : &n->second.begin()->second.Bytes;
  }

  std::vector<uint8_t> stub_;
  std::map<std::string, std::vector<uint8_t>> files_;
};

TEST_F(BrandingOfAStub, NoOptionsChangeNothing) {
  const TPEImage stub(stub_), branded = Brand({});
  const TResourceTree &before = stub.Resources(), &after = branded.Resources();
  ASSERT_EQ(before.size(), after.size());
  // Both trees are walked in step with only the first one's end checked. That is sound because the
  // sizes were asserted equal at each level just before.
  for (auto t = before.begin(), u = after.begin(); t != before.end(); ++t, ++u) {
    ASSERT_EQ(t->first, u->first);
    ASSERT_EQ(t->second.size(), u->second.size());
    for (auto n = t->second.begin(), m = u->second.begin(); n != t->second.end(); ++n, ++m) {
      EXPECT_EQ(n->first, m->first);
      EXPECT_EQ(n->second.begin()->second.Bytes, m->second.begin()->second.Bytes) << t->first.ToString();
    }
  }
}

TEST_F(BrandingOfAStub, EveryPieceLandsAndTheRestStays) {
  const TPEImage out = Brand({"--splash-logo", "logo.bmp", "--splash-text", "Acme & Co", "--icon", "icon.ico",
                              "--company", "Acme", "--product", "Acme Suite", "--original-filename", "AcmeSetup.exe",
                              "--file-version", "3.2.1", "--product-in-errors"});
  const TPEImage stub(stub_);
  // The expected bytes come from the same reader and encoder, whose output the SplashBitmap tests
  // check. What is checked here is that they land under the right type and id.
  EXPECT_EQ(*Find(out, kRtBitmap, IDB_LOGO), SplashDib(ReadBmp(files_["logo.bmp"])));
  EXPECT_EQ(*Find(out, kRtBitmap, IDB_TITLE), *Find(stub, kRtBitmap, IDB_TITLE));
  EXPECT_EQ(SplashText(*Find(out, kRtDialog, IDD_SPLASH), 0), u"Acme && Co");
  EXPECT_EQ(SplashText(*Find(out, kRtDialog, IDD_SPLASH), 1), SplashText(*Find(stub, kRtDialog, IDD_SPLASH), 1));

  // The stub's two icon images are gone; the file's one image and its group replace them.
  EXPECT_EQ(out.Resources().at(TResourceKey::FromId(kRtIcon)).size(), 1u);
  EXPECT_EQ(*Find(out, kRtGroupIcon, 1), ReadIco(files_["icon.ico"], 1).Group);

  const TVersionNode version = ParseVersionBlock(*Find(out, kRtVersion, 1));
  EXPECT_EQ(VersionString(version, u"CompanyName"), u"Acme");
  EXPECT_EQ(VersionString(version, u"ProductName"), u"Acme Suite");
  EXPECT_EQ(VersionString(version, u"OriginalFilename"), u"AcmeSetup.exe");
  // No option sets InternalName; it follows from the original file name with its extension taken
  // off.
  EXPECT_EQ(VersionString(version, u"InternalName"), u"AcmeSetup");
  // The string keeps the version as typed, while the fixed part always has four numbers and fills
  // the missing one with 0.
  EXPECT_EQ(VersionString(version, u"FileVersion"), u"3.2.1");
  EXPECT_EQ(FixedVersion(version, false), (TVersionNumber{3, 2, 1, 0}));
  EXPECT_EQ(VersionString(version, u"FileDescription"), u"Engine Setup") << "not asked for";
  EXPECT_EQ(FixedVersion(version, true), (TVersionNumber{1, 1, 0, 30})) << "not asked for";

  std::vector<uint8_t> strings;
  // Builds the whole block of ids 0 to 15, so a text put under a wrong id would also fail. With
  // --product-in-errors the product name stands under two ids. The high byte can be a plain 0 as
  // the text is ASCII.
  for (int id = 0; id < 16; ++id) {
    const std::u16string s = id == IDS_PRODUCT || id == IDS_ERROR_PRODUCT ? u"Acme Suite" : u"";
    strings.push_back(uint8_t(s.size())), strings.push_back(0);
    for (char16_t c : s) strings.push_back(uint8_t(c)), strings.push_back(0);
  }
  EXPECT_EQ(*Find(out, kRtString, 1), strings);
}

// Each scale is a bitmap of its own, beside the stub's own pictures, numbered by percent.
TEST_F(BrandingOfAStub, ScaledPicturesLandUnderTheirPercent) {
  // One file may serve two scales: 150 x 129 just fits at 150% and is smaller than the room at
  // 200%.
  const TPEImage out = Brand({"--splash-logo-scaled", "150=logo150.bmp", "--splash-logo-scaled", "200=logo150.bmp",
                              "--splash-title-scaled", "125=big.bmp"});
  const TPEImage stub(stub_);
  // The id is a base plus the percentage, so 150% lies at IDB_LOGO_SCALED + 150 and each scale has
  // its own place.
  EXPECT_EQ(*Find(out, kRtBitmap, IDB_LOGO_SCALED + 150), SplashDib(ReadBmp(files_["logo150.bmp"])));
  EXPECT_EQ(*Find(out, kRtBitmap, IDB_LOGO_SCALED + 200), SplashDib(ReadBmp(files_["logo150.bmp"])));
  EXPECT_EQ(*Find(out, kRtBitmap, IDB_TITLE_SCALED + 125), SplashDib(ReadBmp(files_["big.bmp"])));
  EXPECT_EQ(*Find(out, kRtBitmap, IDB_LOGO), *Find(stub, kRtBitmap, IDB_LOGO)) << "the 100% picture not given";
  // The stub's logo and title plus the three scaled pictures; nothing was replaced and nothing
  // else added.
  EXPECT_EQ(out.Resources().at(TResourceKey::FromId(kRtBitmap)).size(), 5u);
}

// An unbranded launcher names the vendor's product, from its file name, not this tool;
// the options keep winning, and the boxes' caption stays "Setup" without --product.
TEST_F(BrandingOfAStub, TheVersionBlockNamesTheOutputWhereNoOptionNamesIt) {
  // Both kinds of slash end the folder part, and only the last extension is taken off, so "Acme
  // Setup 2.1.exe" gives "Acme Setup 2.1". In the last row the product comes from the output name,
  // "y", but the internal name follows the original file name given as an option.
  const struct {
    std::vector<std::string> args;
    const char *output;
    const char16_t *company, *product, *original, *internal;
  } cases[] = {
      {{}, "out/Setup.exe", u"", u"Setup", u"Setup.exe", u"Setup"},
      {{}, "C:\\out\\Acme Setup 2.1.exe", u"", u"Acme Setup 2.1", u"Acme Setup 2.1.exe", u"Acme Setup 2.1"},
      {{"--product", "Acme Suite"}, "AcmeSetup.exe", u"", u"Acme Suite", u"AcmeSetup.exe", u"AcmeSetup"},
      {{"--company", "Acme", "--original-filename", "Acme.exe"}, "x/y.exe", u"Acme", u"y", u"Acme.exe", u"Acme"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    const TPEImage out = Brand(c.args, c.output);
    const TVersionNode version = ParseVersionBlock(*Find(out, kRtVersion, 1));
    EXPECT_EQ(VersionString(version, u"CompanyName"), c.company);
    EXPECT_EQ(VersionString(version, u"ProductName"), c.product);
    EXPECT_EQ(VersionString(version, u"OriginalFilename"), c.original);
    EXPECT_EQ(VersionString(version, u"InternalName"), c.internal);
    EXPECT_EQ(VersionString(version, u"FileDescription"), u"Engine Setup") << "not asked for";
  }
  const TPEImage stub(stub_);
  // Only whether the block exists is compared, and within this one expression, because the pointer
  // from the temporary image dies with it.
  EXPECT_EQ(Find(Brand({}, "Setup.exe"), kRtString, 1) == nullptr, Find(stub, kRtString, 1) == nullptr)
      << "no caption from the file name";
}

#if defined(VESTREL_HAVE_ZLIB)
// A PNG becomes the same bitmap as the picture of its pixels: its alpha on white.
TEST_F(BrandingOfAStub, APngPictureLandsAsItsPixels) {
  std::vector<std::vector<uint8_t>> rows(3);
  TBmpPicture expected;
  expected.Width = 4, expected.Height = 3;
  for (uint8_t y = 0; y < 3; ++y)
    for (uint8_t x = 0; x < 4; ++x) {
      // Alpha is 0 in the first column and 255 elsewhere, so a pixel is either pure white or its
      // exact colour and no rounding enters the comparison.
      const uint8_t r = uint8_t(x * 60), g = uint8_t(y * 100), b = 200, a = x == 0 ? 0 : 255;
      rows[y].insert(rows[y].end(), {r, g, b, a});
      expected.Pixels.push_back(a == 0 ? 0xFFFFFFu : uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
  files_["logo.png"] = png_test::WritePng(png_test::Ihdr(4, 3, 6), {},
                                          png_test::FilteredData(rows, 4, [](int y) { return y + 1; }));
  const TPEImage out = Brand({"--splash-logo", "logo.png"});
  EXPECT_EQ(*Find(out, kRtBitmap, IDB_LOGO), SplashDib(expected));
}
#endif

TEST_F(BrandingOfAStub, TheProductAloneNamesOnlyTheBoxes) {
  const TPEImage out = Brand({"--product", "Acme"});
  const std::vector<uint8_t> &block = *Find(out, kRtString, 1);
  // Every id before the product has an empty string of just its 2-byte length, so the product's
  // length word sits at twice its id. 4 is the length of "Acme".
  EXPECT_EQ(block[2 * IDS_PRODUCT], 4) << "the caption string";
  size_t at = 0;
  // Walks from the front because offsets are no longer fixed once a string has text: each takes 2
  // bytes plus 2 per character, so "Acme" takes 10.
  for (int id = 0; id < IDS_ERROR_PRODUCT; ++id) at += 2 + 2 * (block[at] | block[at + 1] << 8);
  EXPECT_EQ(block[at], 0) << "no name in the start-failure message";
}

TEST_F(BrandingOfAStub, RefusalsNameTheOptionOrFile) {
  // The messages must name the option or the file at fault, as the user may have given many.
  // Several rows sit right at a limit: 100 and 501 on either side of 101 to 500, 128 characters
  // where 127 fit, 151 pixels where 150 do. The scaled rows with odd numbers check that the
  // percentage is quoted back as it was typed.
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
    {{"--splash-logo", "big.bmp"}, "big.bmp: 101 x 10 pixels; the splash has room for 100 x 86"},
    {{"--splash-title", "missing.bmp"}, "Cannot open file missing.bmp"},
    {{"--splash-logo-scaled", "150=logo151.bmp"}, "logo151.bmp: 151 x 10 pixels; the splash has room for 150 x 129 at 150%"},
    {{"--splash-title-scaled", "200=missing.bmp"}, "Cannot open file missing.bmp"},
    {{"--splash-logo-scaled", "logo150.bmp"}, "--splash-logo-scaled takes PERCENT=FILE, not \"logo150.bmp\""},
    {{"--splash-logo-scaled", "150="}, "--splash-logo-scaled takes PERCENT=FILE"},
    {{"--splash-logo-scaled", "100=logo.bmp"}, "the scale is a percentage from 101 to 500, not \"100\""},
    {{"--splash-title-scaled", "501=logo.bmp"}, "--splash-title-scaled: the scale is a percentage from 101 to 500"},
    {{"--splash-logo-scaled", "1e2=logo.bmp"}, "not \"1e2\""},
    {{"--splash-logo-scaled", "99999999999=logo.bmp"}, "not \"99999999999\""},
    {{"--splash-logo-scaled", "150=logo.bmp", "--splash-logo-scaled", "150=logo150.bmp"}, "150% given twice"},
    {{"--icon", "logo.bmp"}, "logo.bmp: not an icon file"},
    {{"--product-in-errors"}, "--product-in-errors needs --product"},
    {{"--file-version", "1.x"}, "--file-version: \"1.x\" is no version number"},
    {{"--splash-text", std::string(128, 'x')}, "--splash-text: longer than 127 characters"},
    {{"--company", "tab\there"}, "--company: holds a control character"},
#if !defined(_WIN32)  // Windows takes arguments in its ANSI code page, where every byte is a character
    {{"--splash-notice", "\xC3\x28"}, "--splash-notice: the text is not valid"},
#endif
    {{"--original-filename", "dir\\Setup.exe"}, "--original-filename takes a file name without a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    try {
      // Reading the options, loading the files and applying them all happen in this call, so a
      // refusal from any of these steps is caught and matched in the same way.
      Brand(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
