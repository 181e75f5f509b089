/*
 * Folds a buffer into a CRC register that the caller carries from call to call, so data may arrive
 * in pieces.
 */
#include "codec/CRC32.h"

uint32_t CrcUpdate(const void *Buffer, int32_t Length, uint32_t Crc) {
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  for (int32_t i = 0; i < Length; ++i) {
    uint32_t c = (Crc ^ p[i]) & 255;
    // These eight shifts compute what CrcSliceTables[0] holds ready-made.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    Crc = (Crc >> 8) ^ c;
  }
  return Crc;
}

uint32_t CrcUpdateSliced(const void *Buffer, size_t Length, uint32_t Crc) {
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  const auto &t = CrcSliceTables;
  // Bytes are assembled explicitly, so the loop is independent of host byte order and alignment.
  for (; Length >= 8; Length -= 8, p += 8) {
    const uint32_t lo = Crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    // Seven more bytes follow p[0] in this step, hence t[7]; none follows p[7], hence t[0].
    Crc = t[7][lo & 255] ^ t[6][(lo >> 8) & 255] ^ t[5][(lo >> 16) & 255] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  // The remaining 0 to 7 bytes go singly.
  for (; Length > 0; --Length, ++p) Crc = (Crc >> 8) ^ t[0][(Crc ^ *p) & 255];
  return Crc;
}
