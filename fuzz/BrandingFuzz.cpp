// libFuzzer target over the readers of a vendor's branding files and of the stub's
// resources: BMP pictures, icon files, version blocks and dialog templates. Each may
// fail only with its own error; what it accepts must survive the round trip the build
// makes: a picture stored for the dialog reads back to the same pixels, a version block
// written back reads back to the same bytes again, a dialog's texts set are read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/pe/Branding.h"
#include "tools/pe/SplashBitmap.h"
#include "tools/pe/VersionBlock.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Picture(const std::vector<uint8_t> &bytes) {
  TBmpPicture p;
  try {
    p = ReadBmp(bytes);
  } catch (const EBitmapError &) {
    return;
  }
  const std::vector<uint8_t> dib = SplashDib(p);
  const uint32_t colours = dib[32] | dib[33] << 8 | dib[34] << 16 | static_cast<uint32_t>(dib[35]) << 24;
  const uint32_t palette = dib[14] == 8 ? (colours == 0 ? 256 : colours) : 0;
  std::vector<uint8_t> file(14 + dib.size(), 0);
  file[0] = 'B', file[1] = 'M';
  const uint32_t bitsAt = 14 + 40 + 4 * palette;
  for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<uint8_t>(bitsAt >> (8 * i));
  std::copy(dib.begin(), dib.end(), file.begin() + 14);
  const TBmpPicture back = ReadBmp(file);
  Check(back.Width == p.Width && back.Height == p.Height);
  for (int32_t y = 0; y < p.Height; ++y)
    for (int32_t x = 0; x < p.Width; ++x) Check(back.Rgb(x, y) == p.Rgb(x, y));
}

void Version(const std::vector<uint8_t> &bytes) {
  try {
    const std::vector<uint8_t> once = SerializeVersionBlock(ParseVersionBlock(bytes));
    Check(SerializeVersionBlock(ParseVersionBlock(once)) == once);
  } catch (const EVersionBlockError &) {
  }
}

void Dialog(const std::vector<uint8_t> &bytes) {
  const std::u16string text = u"A & B", notice = u"";
  try {
    const std::vector<uint8_t> edited = SetSplashTexts(bytes, &text, &notice);
    Check(SplashText(edited, 0) == u"A && B" && SplashText(edited, 1).empty());
  } catch (const EBrandingError &) {
  }
}

void Icon(const std::vector<uint8_t> &bytes) {
  try {
    const TIconResources r = ReadIco(bytes, 1);
    Check(r.Group.size() == 6 + 14 * r.Images.size());
  } catch (const EBrandingError &) {
  }
}

}  // namespace

// The input picks its reader as a file would: "BM" a picture, an icon directory an icon;
// anything else goes to the version block and dialog template readers, both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    Picture(bytes);
  } else if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0) {
    Icon(bytes);
  } else {
    Version(bytes);
    Dialog(bytes);
  }
  return 0;
}
