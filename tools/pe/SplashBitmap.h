// A vendor's picture for the splash dialog: a BMP file read, and turned into the form
// the launcher's own pictures take (an RT_BITMAP resource, a packed DIB).
//
// Contract:
// - ReadBmp takes any bytes and returns the picture or raises EBitmapError naming the
//   fault; it never reads out of bounds, and the pixel count is bounded before anything
//   is allocated. Accepted: BITMAPINFOHEADER and its V2 to V5 successors; 1, 4 and 8
//   bits per pixel with a palette (uncompressed, or 8 bits run-length encoded with
//   every row filled exactly and no delta escapes); 16, 24 and 32 bits, plain or with
//   channel masks; rows bottom-up or top-down.
// - A 32-bit (or 16-bit) picture with an alpha mask is blended onto white, the splash
//   dialog's ground: a bitmap control ignores alpha and would show the hidden colours.
// - SplashDib: a picture with a palette keeps it, indices and all; a true-colour one of
//   at most 256 colours gets a palette of them in order of first appearance; both are
//   stored as 8 bits run-length encoded (BI_RLE8), encoded exactly as
//   scripts/rle8.py encodes the stub's own pictures. More colours stay 24-bit BI_RGB.
//   Either way the control shows the same pixels as the file.
// Not for: scaling, dithering or any other change of the pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(EBitmapError, Exception);

struct TBmpPicture {
  int32_t Width = 0, Height = 0;
  int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;
  // Palette entries as the file stores them (RGBQUAD read as a little-endian word:
  // 0x00RRGGBB plus a reserved top byte); empty for a true-colour picture.
  std::vector<uint32_t> Palette;
  uint32_t ColorsUsed = 0, ColorsImportant = 0;  // the header's fields, for a palette
  // Top row first: palette indices, or 0x00RRGGBB.
  std::vector<uint32_t> Pixels;

  // The colour of pixel (x, y), y counted from the top, as 0x00RRGGBB.
  uint32_t Rgb(int32_t x, int32_t y) const;
};

// Largest picture accepted, in pixels (far beyond any splash picture).
constexpr int64_t MaxBmpPixels = 4 * 1024 * 1024;

TBmpPicture ReadBmp(const std::vector<uint8_t> &file);

// The packed DIB (BITMAPINFOHEADER, palette, bits) of an RT_BITMAP resource.
std::vector<uint8_t> SplashDib(const TBmpPicture &picture);
