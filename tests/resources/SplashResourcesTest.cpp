// Checks the compiled splash resources (a .res made by windres from Splash.rc) field by
// field: the plain dialog template IDD_SPLASH with its five controls, and the two
// bitmaps IDB_LOGO and IDB_TITLE, which must be 8-bit BI_RLE8 pictures whose run-length
// data decodes to exactly their pixel size and whose ground is white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "shell/SplashScale.h"

namespace {

constexpr uint16_t kRtBitmap = 2;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kStaticClassOrdinal = 0x0082;

struct Resource {
  uint16_t type = 0, name = 0, language = 0xFFFF;
  std::vector<uint8_t> data;
};

uint16_t Word(const std::vector<uint8_t> &b, size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("past the end");
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t Dword(const std::vector<uint8_t> &b, size_t at) {
  return Word(b, at) | static_cast<uint32_t>(Word(b, at + 2)) << 16;
}

// A .res file: a list of entries, each a header (sizes, type, name, flags, language)
// and its data, every entry aligned to 4 bytes. Only numbered types and names occur here.
std::vector<Resource> ReadRes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Resource> out;
  size_t at = 0;
  while (at + 32 <= b.size()) {
    const uint32_t data_size = Dword(b, at), header_size = Dword(b, at + 4);
    Resource r;
    if (Word(b, at + 8) == 0xFFFF && Word(b, at + 12) == 0xFFFF) {
      r.type = Word(b, at + 10);
      r.name = Word(b, at + 14);
      r.language = Word(b, at + 22);
    }
    r.data.assign(b.begin() + static_cast<long>(at + header_size),
                  b.begin() + static_cast<long>(at + header_size + data_size));
    if (r.type != 0) out.push_back(r);
    at = (at + header_size + data_size + 3) & ~size_t{3};
  }
  return out;
}

const Resource *Find(const std::vector<Resource> &all, uint16_t type, uint16_t name) {
  for (const Resource &r : all)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

class SplashResources : public ::testing::Test {
protected:
  static void SetUpTestSuite() { res_ = new std::vector<Resource>(ReadRes(VESTREL_SPLASH_RES)); }
  static void TearDownTestSuite() { delete res_; }
  static std::vector<Resource> *res_;
};
std::vector<Resource> *SplashResources::res_ = nullptr;

// A field that is either an ordinal (0xFFFF, n) or a zero-terminated UTF-16 string.
struct SzOrOrd {
  bool ordinal = false;
  uint16_t id = 0;
  std::string text;  // the string's characters, all below 128 here
};
SzOrOrd ReadSzOrOrd(const std::vector<uint8_t> &b, size_t &at) {
  SzOrOrd f;
  if (Word(b, at) == 0xFFFF) {
    f.ordinal = true;
    f.id = Word(b, at + 2);
    at += 4;
    return f;
  }
  for (uint16_t c; (c = Word(b, at)) != 0; at += 2) f.text += static_cast<char>(c);
  at += 2;
  return f;
}

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(SplashResources, DialogHeaderIsPlainPopupWithFont) {
  const Resource *dlg = Find(*res_, kRtDialog, IDD_SPLASH);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->language, 0) << "language neutral";
  const auto &b = dlg->data;
  // An extended template starts with dlgVer 1, signature 0xFFFF.
  ASSERT_FALSE(Word(b, 0) == 1 && Word(b, 2) == 0xFFFF) << "must be a plain DIALOG template";
  EXPECT_EQ(Dword(b, 0), 0x80800040u) << "WS_POPUP | WS_BORDER | DS_SETFONT";
  EXPECT_EQ(Dword(b, 4), 0x00000080u) << "WS_EX_TOOLWINDOW";
  EXPECT_EQ(Word(b, 8), 5) << "control count";
  EXPECT_EQ(Word(b, 10), 0);
  EXPECT_EQ(Word(b, 12), 0);
  EXPECT_EQ(Word(b, 14), 268);
  EXPECT_EQ(Word(b, 16), 64);
  size_t at = 18;
  const SzOrOrd menu = ReadSzOrOrd(b, at), cls = ReadSzOrOrd(b, at), title = ReadSzOrOrd(b, at);
  EXPECT_TRUE(!menu.ordinal && menu.text.empty()) << "no menu";
  EXPECT_TRUE(!cls.ordinal && cls.text.empty()) << "standard dialog class";
  EXPECT_TRUE(!title.ordinal && title.text.empty()) << "empty title";
  EXPECT_EQ(Word(b, at), 8) << "point size";
  at += 2;
  EXPECT_EQ(ReadSzOrOrd(b, at).text, "MS Sans Serif");
}

struct ControlCase {
  uint16_t id;
  const char *cls;    // "static" means the predefined class, as ordinal or name
  int title_ordinal;  // bitmap id, or -1 for a text title
  const char *title;
  uint32_t style;
  uint16_t x, y, cx, cy;
};
constexpr ControlCase kControls[] = {
    {0xFFFF, "static", IDB_LOGO, "", 0x5000000E, 2, 2, 53, 22},
    {0xFFFF, "static", IDB_TITLE, "", 0x5000000E, 74, 4, 209, 22},
    {0, "static", -1, "Initializing the Vestrel Engine...", 0x50020020, 74, 30, 190, 8},
    {IDC_PROGRESS, "msctls_progress32", -1, "Progress1", 0x50800000, 74, 42, 190, 8},
    {0, "static", -1, nullptr, 0x50020020, 74, 52, 190, 8},  // the maker's notice
};
static_assert(sizeof(kControls) / sizeof(kControls[0]) == 5, "the template has five controls");

TEST_F(SplashResources, ControlsInOrderWithIdsClassesTextsStylesAndPlaces) {
  const Resource *dlg = Find(*res_, kRtDialog, IDD_SPLASH);
  ASSERT_NE(dlg, nullptr);
  const auto &b = dlg->data;
  size_t at = 18;
  for (int i = 0; i < 3; ++i) ReadSzOrOrd(b, at);  // menu, class, title
  at += 2;                                         // point size
  ReadSzOrOrd(b, at);                              // face name
  for (const ControlCase &c : kControls) {
    SCOPED_TRACE("control with style " + std::to_string(c.style) + " at y " + std::to_string(c.y));
    at = (at + 3) & ~size_t{3};  // every item starts on a DWORD boundary
    EXPECT_EQ(Dword(b, at), c.style);
    EXPECT_EQ(Dword(b, at + 4), 0u) << "no extended style";
    EXPECT_EQ(Word(b, at + 8), c.x);
    EXPECT_EQ(Word(b, at + 10), c.y);
    EXPECT_EQ(Word(b, at + 12), c.cx);
    EXPECT_EQ(Word(b, at + 14), c.cy);
    EXPECT_EQ(Word(b, at + 16), c.id);
    at += 18;
    const SzOrOrd cls = ReadSzOrOrd(b, at);
    if (std::strcmp(c.cls, "static") == 0)
      EXPECT_TRUE((cls.ordinal && cls.id == kStaticClassOrdinal) || (!cls.ordinal && Lower(cls.text) == "static"));
    else
      EXPECT_EQ(Lower(cls.text), c.cls);  // window classes are matched ignoring case
    const SzOrOrd title = ReadSzOrOrd(b, at);
    if (c.title_ordinal >= 0) {
      EXPECT_TRUE(title.ordinal);
      EXPECT_EQ(title.id, c.title_ordinal);
    } else if (c.title) {
      EXPECT_EQ(title.text, c.title);
    } else {
      EXPECT_FALSE(title.text.empty());
    }
    EXPECT_EQ(Word(b, at), 0) << "no creation data";
    at += 2;
  }
  EXPECT_EQ((at + 3) & ~size_t{3}, (b.size() + 3) & ~size_t{3}) << "nothing after the fifth control";
}

struct BitmapCase {
  uint16_t id;
  int32_t width, height;
};

// Decodes BI_RLE8 data strictly: every row must be filled exactly (no run or absolute
// stretch past the row's end, no delta), and the data must end with end-of-bitmap.
// Returns the pixels bottom row first, or an empty vector with a reason.
std::vector<uint8_t> DecodeRle8(const std::vector<uint8_t> &b, size_t at, int32_t width, int32_t height,
                                std::string &why) {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> row;
  for (;;) {
    if (at + 2 > b.size()) return why = "data ends without end-of-bitmap", std::vector<uint8_t>();
    const uint8_t count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) {
      row.insert(row.end(), count, value);
    } else if (value == 0 || value == 1) {  // end of line; end of bitmap (after an end of line, or not)
      if (value == 1 && row.empty()) break;
      if (static_cast<int32_t>(row.size()) != width)
        return why = "row of " + std::to_string(row.size()) + " pixels", std::vector<uint8_t>();
      pixels.insert(pixels.end(), row.begin(), row.end());
      row.clear();
      if (value == 1) break;
    } else if (value == 2) {
      return why = "delta escape", std::vector<uint8_t>();
    } else {  // absolute stretch, padded to a 16-bit boundary
      if (at + value > b.size()) return why = "absolute stretch past the end", std::vector<uint8_t>();
      row.insert(row.end(), b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + value));
      at += value + (value & 1);
    }
    if (static_cast<int32_t>(row.size()) > width) return why = "run past the row's end", std::vector<uint8_t>();
  }
  if (static_cast<int32_t>(pixels.size()) != width * height)
    return why = std::to_string(pixels.size() / static_cast<size_t>(width)) + " rows", std::vector<uint8_t>();
  return pixels;
}

class SplashBitmaps : public SplashResources, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(SplashBitmaps, EightBitRle8OfItsSizeOnWhite) {
  const BitmapCase &c = GetParam();
  const Resource *bmp = Find(*res_, kRtBitmap, c.id);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->language, 0) << "language neutral";
  const auto &b = bmp->data;
  ASSERT_EQ(Dword(b, 0), 40u) << "BITMAPINFOHEADER";
  EXPECT_EQ(static_cast<int32_t>(Dword(b, 4)), c.width);
  EXPECT_EQ(static_cast<int32_t>(Dword(b, 8)), c.height) << "bottom-up, as RLE requires";
  EXPECT_EQ(Word(b, 12), 1) << "planes";
  EXPECT_EQ(Word(b, 14), 8) << "bits per pixel";
  EXPECT_EQ(Dword(b, 16), 1u) << "BI_RLE8";
  const uint32_t colours = Dword(b, 32) ? Dword(b, 32) : 256;
  ASSERT_LE(colours, 256u);
  const size_t bits = 40 + 4 * colours;
  EXPECT_EQ(Dword(b, 20), b.size() - bits) << "image size field";

  std::string why;
  const std::vector<uint8_t> pixels = DecodeRle8(b, bits, c.width, c.height, why);
  ASSERT_FALSE(pixels.empty()) << why;
  auto rgb = [&](uint8_t index) { return Dword(b, 40 + 4u * index) & 0xFFFFFF; };
  for (uint8_t p : pixels) ASSERT_LT(p, colours) << "index outside the palette";
  // The picture's ground is white: its four corners are, so it sits on the white
  // dialog without a frame of another colour.
  const size_t w = static_cast<size_t>(c.width), h = static_cast<size_t>(c.height);
  for (size_t corner : {size_t{0}, w - 1, (h - 1) * w, h * w - 1})
    EXPECT_EQ(rgb(pixels[corner]), 0xFFFFFFu) << "corner pixel " << corner;
  // ... and it is a picture: more than the ground colour.
  size_t non_white = 0;
  for (uint8_t p : pixels) non_white += rgb(p) != 0xFFFFFF;
  EXPECT_GT(non_white, pixels.size() / 10);
}

INSTANTIATE_TEST_SUITE_P(, SplashBitmaps,
                         ::testing::Values(BitmapCase{IDB_LOGO, 100, 86}, BitmapCase{IDB_TITLE, 286, 27}),
                         [](const auto &info) { return info.param.id == IDB_LOGO ? "Logo" : "Title"; });

// The picture a DPI-aware launcher shows: the nearest scale at or above the window's,
// else the nearest below, else the stub's own (100).
TEST(SplashScale, PicksTheNearestAtOrAboveThenBelow) {
  const struct {
    std::vector<int> carried;
    int want, picked;
  } cases[] = {
      {{}, 200, 100},
      {{150, 200}, 150, 150},
      {{150, 200}, 175, 200},
      {{200}, 125, 200},
      {{150}, 200, 150},                            // nothing larger: the largest below, scaled up
      {{125, 300}, 250, 300},                       // larger beats nearer
      {{101, SPLASH_MAX_PERCENT}, 101, 101},        // the ends of the range
      {{SPLASH_MAX_PERCENT}, 600, SPLASH_MAX_PERCENT},  // a scale past the largest id
      {{150}, 100, 150},
  };
  for (const auto &c : cases) {
    const int picked = PickSplashScale(c.want, [&](int percent) {
      EXPECT_GT(percent, 100);
      EXPECT_LE(percent, SPLASH_MAX_PERCENT);
      return std::find(c.carried.begin(), c.carried.end(), percent) != c.carried.end();
    });
    EXPECT_EQ(picked, c.picked) << "at " << c.want << "%";
  }
}

}  // namespace
