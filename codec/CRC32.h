// CRC-32 register update of the payload codec.
//
// The reflected CRC-32 of polynomial 04C11DB7 without initial or final inversion: the
// decoder starts the register at FFFFFFFF and compares it, uninverted, with the check
// value of the stream. Bit-by-bit form: this is the reference, not the fast path.
#pragma once

#include <cstdint>

constexpr uint32_t CrcPolynomial = 0xEDB88320u;  // 04C11DB7 reflected

// Folds Length bytes of Buffer into the register Crc and returns the new register.
uint32_t CrcUpdate(const void *Buffer, int32_t Length, uint32_t Crc);
