// BMP files in, RT_BITMAP resources out. See SplashBitmap.h.
#include "tools/pe/SplashBitmap.h"

#include <algorithm>
#include <map>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V2 52, V3 56, V4 108, V5 124
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiBitfields = 3, kBiAlphaBitfields = 6;

class TReader {
public:
  explicit TReader(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
  const uint8_t *At(uint64_t offset, uint64_t count, const char *what) const {
    if (offset > bytes_.size() || count > bytes_.size() - offset)
      throw EBitmapError(Format("%s lies past the end of the file", what));
    return bytes_.data() + offset;
  }
  uint32_t U16(uint64_t offset) const {
    const uint8_t *p = At(offset, 2, "the header");
    return p[0] | p[1] << 8;
  }
  uint32_t U32(uint64_t offset) const {
    const uint8_t *p = At(offset, 4, "the header");
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }

private:
  const std::vector<uint8_t> &bytes_;
};

void Put16(std::vector<uint8_t> &out, size_t at, uint32_t x) {
  out[at] = static_cast<uint8_t>(x);
  out[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &out, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// One colour channel of a packed pixel, given by a contiguous mask, scaled to 0..255.
class TChannel {
public:
  TChannel() = default;
  explicit TChannel(uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    while (!(mask >> shift_ & 1)) ++shift_;
    max_ = mask >> shift_;
    if ((max_ & (max_ + 1)) != 0) throw EBitmapError(Format("channel mask %08X is not one run of bits", mask));
  }
  bool Present() const { return mask_ != 0; }
  uint32_t operator()(uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const uint64_t v = (pixel & mask_) >> shift_;
    return static_cast<uint32_t>((v * 255 + max_ / 2) / max_);
  }

private:
  uint32_t mask_ = 0, shift_ = 0, max_ = 1;
};

// Strict BI_RLE8: every row filled exactly, no delta, end of bitmap after the last row.
std::vector<uint32_t> DecodeRle8(const TReader &in, uint64_t at, uint64_t end, int32_t width, int32_t height) {
  std::vector<uint32_t> bottomUp;
  bottomUp.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
  size_t rowStart = 0;
  auto fault = [&](const char *what) {
    return EBitmapError(Format("run-length data, row %d from the bottom: %s", int(bottomUp.size() / width), what));
  };
  for (;;) {
    if (at + 2 > end) throw fault("ends without an end-of-bitmap");
    const uint8_t *pair = in.At(at, 2, "run-length data");
    const uint32_t count = pair[0], value = pair[1];
    at += 2;
    if ((count > 0 || value > 2) && rowStart == total) throw fault("more rows than the height");
    if (count > 0) {
      if (bottomUp.size() - rowStart + count > static_cast<size_t>(width)) throw fault("a run passes the row's end");
      bottomUp.insert(bottomUp.end(), count, value);
    } else if (value == 0 || value == 1) {
      if (value == 1 && rowStart == total) break;  // after the last row's end of line
      if (bottomUp.size() - rowStart != static_cast<size_t>(width)) throw fault("a row is not filled exactly");
      rowStart = bottomUp.size();
      if (value == 1) break;
    } else if (value == 2) {
      throw fault("delta escapes (skipped pixels) are not supported");
    } else {
      if (bottomUp.size() - rowStart + value > static_cast<size_t>(width))
        throw fault("a stretch passes the row's end");
      if (at + value > end) throw fault("a stretch passes the end of the data");
      const uint8_t *stretch = in.At(at, value, "run-length data");
      bottomUp.insert(bottomUp.end(), stretch, stretch + value);
      at += value + (value & 1);
    }
  }
  if (bottomUp.size() != total) throw fault("fewer rows than the height");
  return bottomUp;
}

// One row of 8-bit indices in BI_RLE8, as scripts/rle8.py writes it: runs of two or more
// as encoded runs, other pixels as absolute stretches of three or more (padded to 16
// bits) or as single-pixel runs.
void EncodeRle8Row(const uint32_t *row, size_t n, std::vector<uint8_t> &out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 255 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(static_cast<uint8_t>(row[i]));
      i += run;
      continue;
    }
    size_t j = i;
    while (j < n && j - i < 255 && !(j + 1 < n && row[j + 1] == row[j])) ++j;
    const size_t stretch = j - i;
    if (stretch >= 3) {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(stretch));
      for (size_t k = i; k < j; ++k) out.push_back(static_cast<uint8_t>(row[k]));
      if (stretch & 1) out.push_back(0);
    } else {
      for (size_t k = i; k < j; ++k) {
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(row[k]));
      }
    }
    i = j;
  }
}

}  // namespace

uint32_t TBmpPicture::Rgb(int32_t x, int32_t y) const {
  const uint32_t pixel = Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
  return Palette.empty() ? pixel : Palette[pixel] & 0xFFFFFF;
}

TBmpPicture ReadBmp(const std::vector<uint8_t> &file) {
  const TReader in(file);
  if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') throw EBitmapError("not a BMP file");
  const uint32_t bitsOffset = in.U32(10);
  const uint32_t headerSize = in.U32(kFileHeaderSize);
  if (headerSize < kInfoHeaderSize || headerSize > 1024)
    throw EBitmapError(
        Format("header of %u bytes: only BITMAPINFOHEADER (40) and its successors are read", headerSize));
  const uint64_t h = kFileHeaderSize;
  TBmpPicture p;
  p.Width = static_cast<int32_t>(in.U32(h + 4));
  const int32_t height = static_cast<int32_t>(in.U32(h + 8));
  const uint32_t planes = in.U16(h + 12), bpp = in.U16(h + 14), compression = in.U32(h + 16);
  p.XPelsPerMeter = static_cast<int32_t>(in.U32(h + 24));
  p.YPelsPerMeter = static_cast<int32_t>(in.U32(h + 28));
  const uint32_t colorsUsed = in.U32(h + 32);
  const bool topDown = height < 0;
  p.Height = static_cast<int32_t>(topDown ? -int64_t{height} : height);  // -2^31 stays negative, refused below
  if (planes != 1) throw EBitmapError(Format("%u planes", planes));
  if (p.Width <= 0 || p.Height <= 0 || int64_t{p.Width} * p.Height > MaxBmpPixels)
    throw EBitmapError(Format("a picture of %d x %d pixels", p.Width, height));

  // Masks: inside a V2+ header, or (BITMAPINFOHEADER) in the words after it.
  TChannel red, green, blue, alpha;
  uint64_t paletteAt = h + headerSize;
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    if (bpp != 16 && bpp != 32) throw EBitmapError(Format("channel masks with %u bits per pixel", bpp));
    const uint32_t masks = compression == kBiAlphaBitfields ? 4 : 3;
    const uint64_t at = headerSize == kInfoHeaderSize ? h + headerSize : h + kInfoHeaderSize;
    red = TChannel(in.U32(at));
    green = TChannel(in.U32(at + 4));
    blue = TChannel(in.U32(at + 8));
    if (masks == 4 || headerSize >= 56) alpha = TChannel(in.U32(at + 12));
    if (headerSize == kInfoHeaderSize) paletteAt += 4 * masks;
  } else if (compression == kBiRgb && (bpp == 16 || bpp == 24 || bpp == 32)) {
    if (bpp == 16)
      red = TChannel(0x7C00), green = TChannel(0x03E0), blue = TChannel(0x001F);
    else
      red = TChannel(0xFF0000), green = TChannel(0xFF00), blue = TChannel(0xFF);
  } else if (compression == kBiRgb && (bpp == 1 || bpp == 4 || bpp == 8)) {
  } else if (compression == kBiRle8 && bpp == 8) {
    if (topDown) throw EBitmapError("a top-down picture cannot be run-length encoded");
  } else {
    throw EBitmapError(
        Format("%u bits per pixel with compression %u: not supported (save it uncompressed)", bpp, compression));
  }

  if (bpp <= 8) {
    const uint32_t most = 1u << bpp;
    const uint32_t count = colorsUsed == 0 ? most : colorsUsed;
    if (count > most) throw EBitmapError(Format("a palette of %u colours for %u bits per pixel", count, bpp));
    const uint8_t *entries = in.At(paletteAt, 4ull * count, "the palette");
    for (uint32_t i = 0; i < count; ++i)
      p.Palette.push_back(entries[4 * i] | entries[4 * i + 1] << 8 | entries[4 * i + 2] << 16 |
                          static_cast<uint32_t>(entries[4 * i + 3]) << 24);
    p.ColorsUsed = colorsUsed;
    p.ColorsImportant = in.U32(h + 36);
  }

  const size_t width = static_cast<size_t>(p.Width), rows = static_cast<size_t>(p.Height);
  p.Pixels.resize(width * rows);
  auto rowOf = [&](size_t fileRow) { return topDown ? fileRow : rows - 1 - fileRow; };  // file row -> top-based
  if (compression == kBiRle8) {
    const uint64_t imageSize = in.U32(h + 20);
    const uint64_t end =
        imageSize != 0 ? std::min<uint64_t>(uint64_t{bitsOffset} + imageSize, file.size()) : file.size();
    const std::vector<uint32_t> bottomUp = DecodeRle8(in, bitsOffset, end, p.Width, p.Height);
    for (size_t r = 0; r < rows; ++r)
      std::copy(bottomUp.begin() + r * width, bottomUp.begin() + (r + 1) * width, p.Pixels.begin() + rowOf(r) * width);
  } else {
    const uint64_t stride = (uint64_t{width} * bpp + 31) / 32 * 4;
    const uint8_t *bits = in.At(bitsOffset, stride * rows, "the pixel data");
    bool anyAlpha = false;
    std::vector<uint32_t> alphas;
    if (alpha.Present()) alphas.resize(p.Pixels.size());
    for (size_t r = 0; r < rows; ++r) {
      const uint8_t *row = bits + r * stride;
      uint32_t *out = &p.Pixels[rowOf(r) * width];
      for (size_t x = 0; x < width; ++x) {
        if (bpp <= 8) {
          const size_t bit = x * bpp;
          out[x] = row[bit / 8] >> (8 - bpp - bit % 8) & ((1u << bpp) - 1);
          continue;
        }
        const uint8_t *px = row + x * (bpp / 8);
        const uint32_t v = bpp == 16   ? px[0] | px[1] << 8
                           : bpp == 24 ? px[0] | px[1] << 8 | px[2] << 16
                                       : px[0] | px[1] << 8 | px[2] << 16 | static_cast<uint32_t>(px[3]) << 24;
        out[x] = red(v) << 16 | green(v) << 8 | blue(v);
        if (alpha.Present()) {
          alphas[&out[x] - p.Pixels.data()] = alpha(v);
          anyAlpha |= alpha(v) != 0;
        }
      }
    }
    // All alpha zero: the writer filled no alpha, and the picture is opaque.
    if (anyAlpha) {
      for (size_t i = 0; i < p.Pixels.size(); ++i) {
        const uint32_t a = alphas[i], c = p.Pixels[i];
        auto blend = [a](uint32_t channel) { return (channel * a + 255 * (255 - a) + 127) / 255; };
        p.Pixels[i] = blend(c >> 16 & 0xFF) << 16 | blend(c >> 8 & 0xFF) << 8 | blend(c & 0xFF);
      }
    }
  }
  for (uint32_t pixel : p.Pixels)
    if (!p.Palette.empty() && pixel >= p.Palette.size())
      throw EBitmapError(
          Format("a pixel names colour %u of a palette of %u", pixel, static_cast<unsigned>(p.Palette.size())));
  return p;
}

std::vector<uint8_t> SplashDib(const TBmpPicture &picture) {
  const size_t width = static_cast<size_t>(picture.Width), rows = static_cast<size_t>(picture.Height);
  std::vector<uint32_t> palette = picture.Palette;
  std::vector<uint32_t> indices;
  uint32_t colorsUsed = 0, colorsImportant = 0;
  if (!palette.empty()) {
    indices = picture.Pixels;
    // 0 and 256 say the same for 8 bits; the file's own choice stays.
    colorsUsed = picture.ColorsUsed == 0 && palette.size() == 256 ? 0 : static_cast<uint32_t>(palette.size());
    colorsImportant = picture.ColorsImportant;
  } else {
    std::map<uint32_t, uint32_t> index;
    for (uint32_t rgb : picture.Pixels) {
      if (index.size() > 256) break;
      if (index.emplace(rgb, static_cast<uint32_t>(palette.size())).second) palette.push_back(rgb);
    }
    if (palette.size() <= 256) {
      indices.reserve(picture.Pixels.size());
      for (uint32_t rgb : picture.Pixels) indices.push_back(index[rgb]);
      colorsUsed = static_cast<uint32_t>(palette.size());
    } else {
      palette.clear();
    }
  }

  std::vector<uint8_t> bits;
  const bool rle = !palette.empty();
  if (rle) {
    for (size_t r = 0; r < rows; ++r) {
      EncodeRle8Row(&indices[(rows - 1 - r) * width], width, bits);
      bits.push_back(0);
      bits.push_back(r + 1 == rows ? 1 : 0);  // end of line, or end of bitmap after the last
    }
  } else {
    const size_t stride = (width * 3 + 3) / 4 * 4;
    bits.assign(stride * rows, 0);
    for (size_t r = 0; r < rows; ++r)
      for (size_t x = 0; x < width; ++x) {
        const uint32_t rgb = picture.Pixels[(rows - 1 - r) * width + x];
        uint8_t *px = &bits[r * stride + 3 * x];
        px[0] = static_cast<uint8_t>(rgb), px[1] = static_cast<uint8_t>(rgb >> 8),
        px[2] = static_cast<uint8_t>(rgb >> 16);
      }
  }

  std::vector<uint8_t> dib(kInfoHeaderSize + 4 * palette.size() + bits.size(), 0);
  Put32(dib, 0, kInfoHeaderSize);
  Put32(dib, 4, static_cast<uint32_t>(picture.Width));
  Put32(dib, 8, static_cast<uint32_t>(picture.Height));  // bottom-up, as run-length data must be
  Put16(dib, 12, 1);
  Put16(dib, 14, rle ? 8 : 24);
  Put32(dib, 16, rle ? kBiRle8 : kBiRgb);
  Put32(dib, 20, static_cast<uint32_t>(bits.size()));
  Put32(dib, 24, static_cast<uint32_t>(picture.XPelsPerMeter));
  Put32(dib, 28, static_cast<uint32_t>(picture.YPelsPerMeter));
  Put32(dib, 32, colorsUsed);
  Put32(dib, 36, colorsImportant);
  for (size_t i = 0; i < palette.size(); ++i) Put32(dib, kInfoHeaderSize + 4 * i, palette[i]);
  std::copy(bits.begin(), bits.end(), dib.begin() + static_cast<long>(kInfoHeaderSize + 4 * palette.size()));
  return dib;
}
