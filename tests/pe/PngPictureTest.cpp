// ReadPng: PNGs of every colour type it takes, written by zlib under every row filter and
// in pieces of IDAT, against the pixels they were made from; a table of malformed and
// unsupported files, each with its message.
#include <gtest/gtest.h>

#include "tools/pe/PngPicture.h"

#if defined(VESTREL_HAVE_ZLIB)
#include "tests/pe/TestPng.h"

namespace {

using png_test::Ihdr;
using png_test::WritePng;

constexpr uint32_t kWidth = 7, kHeight = 5;

// A picture of every channel changing across it; alpha runs from clear to opaque.
uint8_t Channel(int c, uint32_t x, uint32_t y) { return uint8_t(c == 3 ? x * 42 + y * 3 : x * 37 + y * 51 + c * 90); }

uint32_t OntoWhite(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  auto blend = [a](uint32_t v) { return (v * a + 255 * (255 - a) + 127) / 255; };
  return blend(r) << 16 | blend(g) << 8 | blend(b);
}

int RotatingFilter(int y) { return y % 5; }

std::vector<uint8_t> Palette() {
  std::vector<uint8_t> plte;
  for (int i = 0; i < 12; ++i) plte.insert(plte.end(), {uint8_t(i * 20), uint8_t(255 - i * 20), uint8_t(i * 7)});
  return plte;
}

TEST(ReadPng, EveryColourTypeUnderEveryFilter) {
  struct TCase {
    const char *name;
    uint8_t colorType;
    size_t samples;
    bool transparentPalette;
  } cases[] = {
      {"grey", 0, 1, false}, {"RGB", 2, 3, false},        {"palette", 3, 1, false},
      {"grey+alpha", 4, 2, false}, {"RGBA", 6, 4, false}, {"palette+tRNS", 3, 1, true},
  };
  const std::vector<uint8_t> plte = Palette();
  const std::vector<uint8_t> trns = {0, 128, 255, 7};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> rows(kHeight);
    std::vector<uint32_t> expected;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t r = Channel(0, x, y), g = Channel(1, x, y), b = Channel(2, x, y), a = Channel(3, x, y);
        const uint8_t index = uint8_t((x + y * kWidth) % 12);
        switch (c.colorType) {
          case 0: rows[y].push_back(r), expected.push_back(OntoWhite(r, r, r, 255)); break;
          case 2: rows[y].insert(rows[y].end(), {r, g, b}), expected.push_back(OntoWhite(r, g, b, 255)); break;
          case 4: rows[y].insert(rows[y].end(), {r, a}), expected.push_back(OntoWhite(r, r, r, a)); break;
          case 6: rows[y].insert(rows[y].end(), {r, g, b, a}), expected.push_back(OntoWhite(r, g, b, a)); break;
          default: {
            rows[y].push_back(index);
            const uint8_t alpha = c.transparentPalette && index < trns.size() ? trns[index] : 255;
            expected.push_back(OntoWhite(plte[3 * index], plte[3 * index + 1], plte[3 * index + 2], alpha));
          }
        }
      }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {{"gAMA", {0, 0, 0xB1, 0x8F}},
                                                                        {"tEXt", {'a', 0, 'b'}}};
    if (c.colorType == 3) extra.push_back({"PLTE", plte});
    if (c.transparentPalette) extra.push_back({"tRNS", trns});
    const std::vector<uint8_t> data = png_test::FilteredData(rows, c.samples, RotatingFilter);
    // One IDAT, and the same data cut into pieces of 7 bytes.
    for (size_t piece : {size_t{1} << 20, size_t{7}}) {
      const TBmpPicture p = ReadPng(WritePng(Ihdr(kWidth, kHeight, c.colorType), extra, data, piece));
      ASSERT_EQ(p.Width, int32_t(kWidth));
      ASSERT_EQ(p.Height, int32_t(kHeight));
      // A palette without transparency stays one; everything else is true colour.
      EXPECT_EQ(p.Palette.size(), c.colorType == 3 && !c.transparentPalette ? 12u : 0u);
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
          ASSERT_EQ(p.Rgb(int32_t(x), int32_t(y)), expected[y * kWidth + x]) << x << "," << y << " piece " << piece;
    }
  }
}

TEST(ReadPng, RefusesWhatItDoesNotRead) {
  const std::vector<std::vector<uint8_t>> rgbRows(2, std::vector<uint8_t>(6, 9));
  const std::vector<uint8_t> rgb = png_test::FilteredData(rgbRows, 3, [](int) { return 0; });
  const std::vector<uint8_t> good = WritePng(Ihdr(2, 2, 2), {}, rgb);
  auto damaged = [&](size_t at) {
    std::vector<uint8_t> file = good;
    file[at] ^= 1;
    return file;
  };
  auto cut = [&](size_t bytes) { return std::vector<uint8_t>(good.begin(), good.end() - bytes); };
  const std::vector<uint8_t> plte = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> twoIndices = png_test::FilteredData({{0, 2}, {1, 0}}, 1, [](int) { return 0; });
  std::vector<std::vector<uint8_t>> shortRows = rgbRows;
  shortRows.pop_back();
  struct TCase {
    const char *what;
    std::vector<uint8_t> file;
    const char *message;
  } cases[] = {
      {"a BMP", {'B', 'M', 0, 0}, "not a PNG file"},
      {"the signature alone", std::vector<uint8_t>(good.begin(), good.begin() + 8), "the file ends inside a chunk"},
      {"a changed pixel byte", damaged(good.size() - 20), "fails its CRC"},
      {"IHDR's CRC", damaged(8 + 8 + 13), "chunk IHDR fails its CRC"},
      {"no IEND", cut(12), "the file ends inside a chunk (no IEND)"},
      {"a chunk past the end", cut(15), "a chunk runs past the end of the file"},
      {"16 bits", WritePng(Ihdr(2, 2, 2, 16), {}, rgb), "16 bits per sample; 8 are read"},
      {"1 bit", WritePng(Ihdr(2, 2, 0, 1), {}, rgb), "1 bits per sample; 8 are read"},
      {"interlaced", WritePng(Ihdr(2, 2, 2, 8, 1), {}, rgb), "interlaced (Adam7)"},
      {"colour type 5", WritePng(Ihdr(2, 2, 5), {}, rgb), "colour type 5 is not PNG's"},
      {"no width", WritePng(Ihdr(0, 2, 2), {}, rgb), "its width or height is 0"},
      {"too many pixels", WritePng(Ihdr(4096, 2048, 2), {}, rgb), "4096 x 2048 pixels, more than"},
      {"an unknown critical chunk", WritePng(Ihdr(2, 2, 2), {{"ABCD", {}}}, rgb), "critical chunk ABCD"},
      {"no IDAT", WritePng(Ihdr(2, 2, 2), {}, {}), "no image data (IDAT)"},
      {"a row short", WritePng(Ihdr(2, 2, 2), {}, png_test::FilteredData(shortRows, 3, [](int) { return 0; })),
       "the image data ends after 7 of its 14 bytes"},
      {"a row more", WritePng(Ihdr(2, 1, 2), {}, rgb), "the image data holds more than its rows"},
      {"not zlib", WritePng(Ihdr(2, 2, 2), {}, {1, 2, 3, 4}), "the image data does not inflate"},
      {"filter 5", WritePng(Ihdr(2, 2, 2), {}, png_test::FilteredData(rgbRows, 3, [](int y) { return 5 * y; })),
       "row 1 has filter type 5"},
      {"a palette without PLTE", WritePng(Ihdr(2, 2, 3), {}, twoIndices), "a palette picture without PLTE"},
      {"an index past the palette", WritePng(Ihdr(2, 2, 3), {{"PLTE", plte}}, twoIndices),
       "pixel (1, 0) is colour 2 of a palette of 2"},
      {"tRNS of true colour", WritePng(Ihdr(2, 2, 2), {{"tRNS", {0, 0, 0, 0, 0, 0}}}, rgb), "tRNS outside a palette"},
      {"PLTE of 2 bytes", WritePng(Ihdr(2, 2, 3), {{"PLTE", {1, 2}}}, twoIndices), "PLTE of 1 to 256 colours"},
      {"IDAT first", std::vector<uint8_t>(), "the first chunk is IDAT, not IHDR"},
  };
  // The last case: the header's chunk left out.
  std::vector<uint8_t> &headless = cases[sizeof cases / sizeof cases[0] - 1].file;
  headless = good;
  headless.erase(headless.begin() + 8, headless.begin() + 8 + 25);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadPng(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const EBitmapError &e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
#else
TEST(ReadPng, ATreeWithoutZlibSaysSo) {
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, 'I', 'E', 'N', 'D',
                                          0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(IsPng(signature));
  try {
    ReadPng(signature);
    ADD_FAILURE() << "accepted";
  } catch (const EBitmapError &e) {
    EXPECT_NE(e.Message().find("IHDR"), std::string::npos) << e.Message();
  }
}
#endif
