// CRC-32 register update of the payload codec.
//
// The reflected CRC-32 of polynomial 04C11DB7 without initial or final inversion: the
// decoder starts the register at FFFFFFFF and compares it, uninverted, with the check
// value of the stream. CrcUpdate is the bit-by-bit reference; CrcUpdateFast gives the
// same values for the fast decoder and anything else that folds whole buffers. It picks,
// once per process, between paths that the tests hold equal to the reference:
//   CrcUpdateBySlices      constant tables, eight bytes per step (slicing-by-8); any processor.
//   CrcUpdateByFolding     carry-less multiplication (x86 PCLMULQDQ), 64 bytes per step;
//                          only where CrcFoldingAvailable() says so.
//   CrcUpdateBy256Folding  the same over AVX2 registers (VPCLMULQDQ), 128 bytes per step;
//                          only where Crc256FoldingAvailable() says so.
//   CrcUpdateByWideFolding the same over AVX-512 registers (VPCLMULQDQ), 256 bytes per
//                          step; only where CrcWideFoldingAvailable() says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint32_t CrcPolynomial = 0xEDB88320u;  // 04C11DB7 reflected

// Folds Length bytes of Buffer into the register Crc and returns the new register.
uint32_t CrcUpdate(const void *Buffer, int32_t Length, uint32_t Crc);


// x^Power mod P in register form (bit 31 holds x^0, bit 0 holds x^31): the factors that move
// a 64-bit half of a folding accumulator Power bits further down the message.
constexpr uint32_t CrcXPowerMod(unsigned Power) {
  uint32_t r = 0x80000000u;
  for (unsigned i = 0; i < Power; ++i) r = (r & 1) ? (r >> 1) ^ CrcPolynomial : r >> 1;
  return r;
}
static_assert(CrcXPowerMod(32) == CrcPolynomial, "x^32 reduces to the low terms of P");

// The register over A followed by B, from CrcA and CrcB, the registers over A and over B
// each started at FFFFFFFF, and B's length: lets pieces of one input be checked apart.
uint32_t CrcCombine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB);

// Same as CrcUpdate, for any length: the widest folding path the processor has when the
// buffer is long enough to pay for it, otherwise the slicing path.
uint32_t CrcUpdateFast(const void *Buffer, size_t Length, uint32_t Crc);

// The slicing path alone, whatever the processor: the plain path, and the one the tests
// and the benchmark force to compare against.
uint32_t CrcUpdateBySlices(const void *Buffer, size_t Length, uint32_t Crc);

// True when this build has the folding path and the processor runs it; detected once.
bool CrcFoldingAvailable();

// The folding path alone, for any length (short buffers are passed to the slicing path).
// Call only when CrcFoldingAvailable(); builds without the path forward to CrcUpdateBySlices.
uint32_t CrcUpdateByFolding(const void *Buffer, size_t Length, uint32_t Crc);

// The same over AVX2 registers with VPCLMULQDQ (128 bytes per step), for processors that
// have it without AVX-512; shorter buffers go to the 128-bit path.
bool Crc256FoldingAvailable();
uint32_t CrcUpdateBy256Folding(const void *Buffer, size_t Length, uint32_t Crc);

// True when this build has the wide folding path and the processor and operating system
// run it; detected once. Implies CrcFoldingAvailable().
bool CrcWideFoldingAvailable();

// The wide folding path alone, for any length (shorter buffers go to the 128-bit path).
// Call only when CrcWideFoldingAvailable(); builds without it forward to CrcUpdateBySlices.
uint32_t CrcUpdateByWideFolding(const void *Buffer, size_t Length, uint32_t Crc);
