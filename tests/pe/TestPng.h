// PNG files for the tests, written here with zlib and without the reader under test:
// 8-bit samples, each row under the filter the caller picks, the image data in IDAT
// chunks of a given size.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace png_test {

inline void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A chunk: length, type, body and the CRC over type and body.
inline void Chunk(std::vector<uint8_t> &out, const std::string &type, const std::vector<uint8_t> &body) {
  Put32(out, uint32_t(body.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(4 + body.size()))));
}

inline uint8_t Predict(int filter, uint8_t a, uint8_t b, uint8_t c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return uint8_t((a + b) / 2);
    case 4: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
  }
}

// The rows (top first, samples as stored), row y filtered with filterOf(y), deflated.
inline std::vector<uint8_t> FilteredData(const std::vector<std::vector<uint8_t>> &rows, size_t pixelBytes,
                                         int (*filterOf)(int y)) {
  std::vector<uint8_t> raw;
  for (size_t y = 0; y < rows.size(); ++y) {
    const int filter = filterOf(int(y));
    raw.push_back(uint8_t(filter));
    const std::vector<uint8_t> &line = rows[y];
    for (size_t i = 0; i < line.size(); ++i) {
      const uint8_t a = i >= pixelBytes ? line[i - pixelBytes] : 0, b = y ? rows[y - 1][i] : 0,
                    c = y && i >= pixelBytes ? rows[y - 1][i - pixelBytes] : 0;
      raw.push_back(uint8_t(line[i] - Predict(filter, a, b, c)));
    }
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(size);
  compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
  packed.resize(size);
  return packed;
}

inline std::vector<uint8_t> Ihdr(uint32_t width, uint32_t height, uint8_t colorType, uint8_t depth = 8,
                                 uint8_t interlace = 0) {
  std::vector<uint8_t> body;
  Put32(body, width);
  Put32(body, height);
  body.insert(body.end(), {depth, colorType, 0, 0, interlace});
  return body;
}

// A whole file: signature, IHDR, the extra chunks (PLTE, tRNS, ancillary ones), the data
// in IDAT chunks of at most idatBytes each, IEND.
inline std::vector<uint8_t> WritePng(const std::vector<uint8_t> &ihdr,
                                     const std::vector<std::pair<std::string, std::vector<uint8_t>>> &extra,
                                     const std::vector<uint8_t> &data, size_t idatBytes = 1 << 20) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk(out, "IHDR", ihdr);
  for (const auto &c : extra) Chunk(out, c.first, c.second);
  for (size_t at = 0; at < data.size(); at += idatBytes)
    Chunk(out, "IDAT", std::vector<uint8_t>(data.begin() + at, data.begin() + std::min(data.size(), at + idatBytes)));
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace png_test
