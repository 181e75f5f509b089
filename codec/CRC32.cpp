#include "codec/CRC32.h"

uint32_t CrcUpdate(const void *Buffer, int32_t Length, uint32_t Crc) {
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  for (int32_t i = 0; i < Length; ++i) {
    uint32_t c = (Crc ^ p[i]) & 255;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    Crc = (Crc >> 8) ^ c;
  }
  return Crc;
}
