// Screen captures for the splash tests: a rectangle of the screen as pixels, saved
// as a PNG file next to the test's output so that a person can look at it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct TScreenshot {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0x00RRGGBB, rows top to bottom

  // The colour at screen point (x, y), which must lie inside the capture.
  uint32_t At(int x, int y) const {
    return Pixels[static_cast<size_t>(y - Top) * static_cast<size_t>(Width) + static_cast<size_t>(x - Left)];
  }
  bool Contains(int x, int y) const { return x >= Left && y >= Top && x < Left + Width && y < Top + Height; }
};

// Copies rect of the screen as it is shown now.
TScreenshot CaptureScreen(const RECT &rect);

// Writes the capture as an 8-bit RGB PNG (stored deflate blocks: no compressor needed).
void SavePng(const TScreenshot &shot, const std::string &path);

// COLORREF (0x00BBGGRR) as the capture's 0x00RRGGBB.
inline uint32_t Rgb(COLORREF colour) { return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF); }
