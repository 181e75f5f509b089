// A vendor's splash picture as a PNG file, read into the picture ReadBmp gives, so that
// SplashDib turns it into the bitmap the launcher carries (the launcher reads no PNG).
//
// Contract: ReadPng takes any bytes and returns the picture or raises EBitmapError
// naming the fault; it never reads out of bounds, bounds the pixel count (MaxBmpPixels)
// before anything is allocated and inflates (zlib) no more than the rows take.
// Accepted: what image editors export for artwork: 8 bits per sample, not interlaced,
// grey, grey with alpha, RGB, RGBA, or a palette of 1 to 256 colours (with or without
// tRNS). Every chunk's CRC is checked; an unknown critical chunk is refused, unknown
// ancillary ones (gamma, colour profile, text) are passed over. Alpha is blended onto
// white, the splash dialog's ground, as ReadBmp blends a BMP's: a bitmap control shows
// no alpha. A palette without transparency stays a palette, indices and all.
// Not for: 16-bit or fewer than 8 bits per sample, Adam7 interlacing, gamma or colour
// correction (the file's samples are shown as they are).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pe/SplashBitmap.h"

// The file begins with the PNG signature.
bool IsPng(const std::vector<uint8_t> &file);

TBmpPicture ReadPng(const std::vector<uint8_t> &file);
