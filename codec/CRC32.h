// CRC-32 register update of the payload codec.
//
// The reflected CRC-32 of polynomial 04C11DB7 without initial or final inversion: the
// decoder starts the register at FFFFFFFF and compares it, uninverted, with the check
// value of the stream. CrcUpdate is the bit-by-bit reference; CrcUpdateSliced gives the
// same values eight bytes per step from constant tables (slicing-by-8), for the fast
// decoder and anything else that folds whole buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint32_t CrcPolynomial = 0xEDB88320u;  // 04C11DB7 reflected

// Folds Length bytes of Buffer into the register Crc and returns the new register.
uint32_t CrcUpdate(const void *Buffer, int32_t Length, uint32_t Crc);

// CrcSliceTables[k][b]: the register change of byte b followed by k zero bytes.
using TCrcSliceTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr TCrcSliceTables MakeCrcSliceTables() {
  TCrcSliceTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    t[0][b] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 255];
  return t;
}
constexpr TCrcSliceTables CrcSliceTables = MakeCrcSliceTables();
static_assert(sizeof(CrcSliceTables) == 8 * 256 * 4, "eight tables of 256 registers");
static_assert(CrcSliceTables[0][128] == CrcPolynomial, "the top bit alone reduces to the polynomial");

// Same as CrcUpdate, for any length.
uint32_t CrcUpdateSliced(const void *Buffer, size_t Length, uint32_t Crc);
