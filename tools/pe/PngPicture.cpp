// ReadPng: see PngPicture.h. The chunks are walked once, IDAT's pieces joined, the rows
// inflated into a buffer of exactly their size and unfiltered in place.
#include "tools/pe/PngPicture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "rtl/SysUtils.h"

#if defined(VESTREL_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Samples per pixel of each colour type; 0 for a type PNG does not define.
int SamplesOf(uint8_t colorType) {
  switch (colorType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // grey, alpha
    case 6: return 4;  // RGBA
    default: return 0;
  }
}

#if defined(VESTREL_HAVE_ZLIB)
// Onto white, the splash's ground, as ReadBmp blends a BMP's alpha.
uint32_t OntoWhite(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  auto blend = [a](uint32_t channel) { return (channel * a + 255 * (255 - a) + 127) / 255; };
  return blend(r) << 16 | blend(g) << 8 | blend(b);
}

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes each row's filter in place; rows is height rows of 1 + rowBytes bytes.
void Unfilter(std::vector<uint8_t> &rows, size_t rowBytes, int32_t height, size_t pixelBytes) {
  const size_t stride = rowBytes + 1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *row = rows.data() + static_cast<size_t>(y) * stride;
    const uint8_t filter = row[0];
    uint8_t *line = row + 1;
    const uint8_t *up = y > 0 ? line - stride : nullptr;
    if (filter > 4) throw EBitmapError(Format("row %d has filter type %u; PNG defines 0 to 4", y, filter));
    for (size_t i = 0; i < rowBytes; ++i) {
      const uint8_t a = i >= pixelBytes ? line[i - pixelBytes] : 0, b = up ? up[i] : 0,
                    c = up && i >= pixelBytes ? up[i - pixelBytes] : 0;
      switch (filter) {
        case 1: line[i] = static_cast<uint8_t>(line[i] + a); break;
        case 2: line[i] = static_cast<uint8_t>(line[i] + b); break;
        case 3: line[i] = static_cast<uint8_t>(line[i] + (a + b) / 2); break;
        case 4: line[i] = static_cast<uint8_t>(line[i] + Paeth(a, b, c)); break;
        default: break;
      }
    }
  }
}

// Exactly expected bytes from the zlib stream, or a message saying why not.
std::vector<uint8_t> InflateRows(const std::vector<uint8_t> &stream, size_t expected) {
  std::vector<uint8_t> rows(expected);
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) throw EBitmapError("zlib cannot start");
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = rows.data();
  z.avail_out = static_cast<uInt>(rows.size());
  const int result = inflate(&z, Z_FINISH);
  const size_t written = rows.size() - z.avail_out;
  inflateEnd(&z);
  if (result == Z_STREAM_END && written == expected) return rows;
  if (result == Z_BUF_ERROR && z.avail_out == 0) throw EBitmapError("the image data holds more than its rows");
  if (result == Z_BUF_ERROR || (result == Z_STREAM_END && written < expected))
    throw EBitmapError(Format("the image data ends after %s of its %s bytes", std::to_string(written).c_str(),
                              std::to_string(expected).c_str()));
  throw EBitmapError(std::string("the image data does not inflate: ") + (z.msg ? z.msg : "zlib error"));
}
#endif

}  // namespace

bool IsPng(const std::vector<uint8_t> &file) {
  return file.size() >= sizeof kSignature && std::memcmp(file.data(), kSignature, sizeof kSignature) == 0;
}

TBmpPicture ReadPng(const std::vector<uint8_t> &file) {
  if (!IsPng(file)) throw EBitmapError("not a PNG file");
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colorType = 0, interlace = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<uint8_t> alphas;    // tRNS of a palette: alpha per entry, 255 for the rest
  std::vector<uint8_t> data;      // the IDAT chunks joined
  bool header = false, ended = false;
  for (size_t at = sizeof kSignature; !ended;) {
    if (file.size() - at < 12) throw EBitmapError("the file ends inside a chunk (no IEND)");
    const uint32_t length = Be32(&file[at]);
    if (length > file.size() - at - 12) throw EBitmapError("a chunk runs past the end of the file");
    const uint8_t *type = &file[at + 4], *body = type + 4;
    const std::string name(reinterpret_cast<const char *>(type), 4);
#if defined(VESTREL_HAVE_ZLIB)
    if (crc32(0, type, length + 4) != Be32(body + length)) throw EBitmapError("chunk " + name + " fails its CRC");
#endif
    at += 12 + size_t{length};
    if (!header && name != "IHDR") throw EBitmapError("the first chunk is " + name + ", not IHDR");
    if (name == "IHDR") {
      if (header || length != 13) throw EBitmapError("IHDR is not one chunk of 13 bytes");
      header = true;
      width = Be32(body);
      height = Be32(body + 4);
      depth = body[8];
      colorType = body[9];
      interlace = body[12];
      if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        throw EBitmapError("its width or height is 0 or past 2^31 - 1");
      if (uint64_t{width} * height > MaxBmpPixels)
        throw EBitmapError(Format("%u x %u pixels, more than the %d a splash picture may have", width, height,
                                  static_cast<int>(MaxBmpPixels)));
      if (SamplesOf(colorType) == 0) throw EBitmapError(Format("colour type %u is not PNG's", colorType));
      if (depth != 8)
        throw EBitmapError(Format("%u bits per sample; 8 are read (save the picture with 8 bits per channel)", depth));
      if (body[10] != 0 || body[11] != 0) throw EBitmapError("compression or filter method other than PNG's");
      if (interlace != 0) throw EBitmapError("interlaced (Adam7); save the picture without interlacing");
    } else if (name == "PLTE") {
      if (length == 0 || length % 3 != 0 || length / 3 > 256 || !palette.empty() || !data.empty())
        throw EBitmapError("PLTE of 1 to 256 colours, once, before the image data");
      for (uint32_t i = 0; i < length; i += 3)
        palette.push_back(uint32_t{body[i]} << 16 | uint32_t{body[i + 1]} << 8 | body[i + 2]);
    } else if (name == "tRNS") {
      if (colorType != 3) throw EBitmapError("tRNS outside a palette picture (save its transparency as alpha)");
      if (palette.empty() || length > palette.size()) throw EBitmapError("tRNS without a palette, or longer than it");
      alphas.assign(body, body + length);
    } else if (name == "IDAT") {
      data.insert(data.end(), body, body + length);
    } else if (name == "IEND") {
      ended = true;
    } else if (!(type[0] & 0x20)) {
      throw EBitmapError("critical chunk " + name + " is not one this reader knows");
    }
  }
  if (data.empty()) throw EBitmapError("no image data (IDAT)");
  if (colorType == 3 && palette.empty()) throw EBitmapError("a palette picture without PLTE");
#if !defined(VESTREL_HAVE_ZLIB)
  throw EBitmapError("this vestrelpack was built without zlib and reads no PNG; give the picture as BMP");
#else
  const size_t pixelBytes = static_cast<size_t>(SamplesOf(colorType)), rowBytes = pixelBytes * width;
  std::vector<uint8_t> rows = InflateRows(data, (rowBytes + 1) * height);
  Unfilter(rows, rowBytes, static_cast<int32_t>(height), pixelBytes);

  TBmpPicture p;
  p.Width = static_cast<int32_t>(width);
  p.Height = static_cast<int32_t>(height);
  const bool keepsPalette = colorType == 3 && alphas.empty();
  if (keepsPalette) {
    p.Palette = palette;
    p.ColorsUsed = static_cast<uint32_t>(palette.size());
  }
  p.Pixels.resize(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *s = rows.data() + size_t{y} * (rowBytes + 1) + 1;
    for (uint32_t x = 0; x < width; ++x, s += pixelBytes) {
      uint32_t &out = p.Pixels[size_t{y} * width + x];
      switch (colorType) {
        case 0: out = OntoWhite(s[0], s[0], s[0], 255); break;
        case 2: out = OntoWhite(s[0], s[1], s[2], 255); break;
        case 4: out = OntoWhite(s[0], s[0], s[0], s[1]); break;
        case 6: out = OntoWhite(s[0], s[1], s[2], s[3]); break;
        default: {
          if (s[0] >= palette.size())
            throw EBitmapError(Format("pixel (%u, %u) is colour %u of a palette of %u", x, y, s[0],
                                      static_cast<unsigned>(palette.size())));
          if (keepsPalette) {
            out = s[0];
            break;
          }
          const uint32_t c = palette[s[0]];
          out = OntoWhite(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, s[0] < alphas.size() ? alphas[s[0]] : 255);
        }
      }
    }
  }
  return p;
#endif
}
