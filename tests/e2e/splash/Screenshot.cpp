// Screen capture through GDI, and a small PNG writer that needs no library.
#include "Screenshot.h"

#include <array>
#include <cstdio>
#include <stdexcept>

// Coordinates in the result stay those of the screen: Left and Top keep rect's origin, which At()
// subtracts again, so a capture starting at (100, 50) is asked for its first pixel as At(100, 50).
TScreenshot CaptureScreen(const RECT &rect) {
  TScreenshot shot;
  shot.Left = rect.left;
  shot.Top = rect.top;
  shot.Width = rect.right - rect.left;
  shot.Height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shot.Width;
  // A positive height would make the DIB bottom-up and turn the rows of Pixels upside down.
  info.bmiHeader.biHeight = -shot.Height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, shot.Width, shot.Height, screen, shot.Left, shot.Top, SRCCOPY);
  // GDI may batch drawing calls, so the copy has to be finished before the bits are read directly.
  GdiFlush();
  const auto *pixels = static_cast<const uint32_t *>(bits);
  // The bits belong to the DIB and go away with DeleteObject, hence the copy. At 32 bits a pixel
  // the rows have no padding, so one run of Width * Height values covers them.
  shot.Pixels.assign(pixels, pixels + static_cast<size_t>(shot.Width) * static_cast<size_t>(shot.Height));
  for (uint32_t &p : shot.Pixels) p &= 0xFFFFFF;  // BI_RGB 32-bit is 0x00RRGGBB already
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

namespace {

// Table-driven, one byte per step. The inversion on entry and exit cancels out between calls, so
// passing an earlier result as crc continues that checksum.
uint32_t Crc32(const uint8_t *data, size_t size, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBE32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts data alone, while the CRC covers the type and data but not the length; type
// must have at least four characters.
void Chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
  PutBE32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBE32(png, Crc32(body.data(), body.size()));
}

}  // namespace

void SavePng(const TScreenshot &shot, const std::string &path) {
  std::vector<uint8_t> raw;  // filter byte 0, then RGB, per row
  for (int y = 0; y < shot.Height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < shot.Width; ++x) {
      const uint32_t p = shot.Pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.Width) + static_cast<size_t>(x)];
      raw.push_back(static_cast<uint8_t>(p >> 16));
      raw.push_back(static_cast<uint8_t>(p >> 8));
      raw.push_back(static_cast<uint8_t>(p));
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};  // zlib header: deflate, no dictionary
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, and only
  // the second carries the final flag.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);  // stored block, final flag
    // Length and then its complement, low byte first, unlike the big-endian PNG fields: 5 gives 05
    // 00 FA FF.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    if (raw.empty()) break;
  }
  uint32_t a = 1, b = 0;  // Adler-32
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  // The checksum is of the uncompressed rows, filter bytes included: bytes 0 and 255 give a = 256,
  // b = 257, stored as 01 01 01 00.
  PutBE32(z, b << 16 | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBE32(header, static_cast<uint32_t>(shot.Width));
  PutBE32(header, static_cast<uint32_t>(shot.Height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  std::fwrite(png.data(), 1, png.size(), file);
  std::fclose(file);
}
