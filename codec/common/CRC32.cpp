#include "codec/common/CRC32.h"

#include "codec/common/CpuFeatures.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VESTREL_CRC_FOLDING 1
#include <immintrin.h>
#endif

uint32_t CrcUpdate(const void *Buffer, int32_t Length, uint32_t Crc) {
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  for (int32_t i = 0; i < Length; ++i) {
    uint32_t c = (Crc ^ p[i]) & 255;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    Crc = (Crc >> 8) ^ c;
  }
  return Crc;
}

namespace {

// t[k][b]: the register change of byte b followed by k zero bytes. Made on first use, not
// stored: 8 KB less in every launcher's file.
using TCrcSliceTable = uint32_t[256];
const TCrcSliceTable *SliceTables() {
  static const TCrcSliceTable *const tables = [] {
    TCrcSliceTable *t = new TCrcSliceTable[8];  // held for the process's life
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
      t[0][b] = c;
    }
    for (size_t k = 1; k < 8; ++k)
      for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 255];
    return t;
  }();
  return tables;
}

}  // namespace

uint32_t CrcUpdateBySlices(const void *Buffer, size_t Length, uint32_t Crc) {
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  const TCrcSliceTable *const t = SliceTables();
  // Bytes are assembled explicitly, so the loop is independent of host byte order and alignment.
  for (; Length >= 8; Length -= 8, p += 8) {
    const uint32_t lo = Crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    Crc = t[7][lo & 255] ^ t[6][(lo >> 8) & 255] ^ t[5][(lo >> 16) & 255] ^ t[4][lo >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^
          t[1][p[6]] ^ t[0][p[7]];
  }
  for (; Length > 0; --Length, ++p) Crc = (Crc >> 8) ^ t[0][(Crc ^ *p) & 255];
  return Crc;
}

namespace {

// A times B mod P, both in register form (bit 31 holds x^0).
uint32_t CrcMultiplyMod(uint32_t A, uint32_t B) {
  uint32_t product = 0;
  for (uint32_t term = 0x80000000u; term != 0; term >>= 1) {
    if (A & term) product ^= B;
    B = (B & 1) ? (B >> 1) ^ CrcPolynomial : B >> 1;
  }
  return product;
}

}  // namespace

// The register is linear in what it started from: running B through R gives the run
// through zero, CrcB ^ FFFFFFFF * x^(8 LengthB), plus R * x^(8 LengthB); with R = CrcA
// the two shifted terms fold into (CrcA ^ FFFFFFFF) * x^(8 LengthB).
uint32_t CrcCombine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB) {
  uint32_t shift = 0x80000000u;       // x^0
  uint32_t square = CrcXPowerMod(8);  // x^(8 * 2^k) for bit k of LengthB
  for (; LengthB != 0; LengthB >>= 1) {
    if (LengthB & 1) shift = CrcMultiplyMod(shift, square);
    square = CrcMultiplyMod(square, square);
  }
  return CrcMultiplyMod(CrcA ^ 0xFFFFFFFFu, shift) ^ CrcB;
}

namespace {

// Folding starts from four whole 16-byte blocks; from there on it already beats the tables.
// The wide path starts from its four whole registers.
constexpr size_t FoldingMinLength = 64;
constexpr size_t Folding256MinLength = 128;
constexpr size_t WideFoldingMinLength = 256;

#ifdef VESTREL_CRC_FOLDING

// Folding keeps four 128-bit accumulators in place of the last 64 bytes read: with the start
// register XORed into the first bytes, the message so far is congruent mod P to them. A lane is
// read little-endian, so lane bit i is the coefficient of x^(127-i): the low quadword L and
// the high quadword H give A = L*x^64 + H. Moving A by F bits down the message needs
//   A*x^F = L*x^(64+F) + H*x^F  (mod P),
// two carry-less products with 32-bit factors. The product of two reflected quadwords lands
// one place short of the lane's numbering (bit i holds x^(126-i)), hence the factors carry
// one power less. A factor sits in the upper half of its quadword, x^d at bit 63-d.
constexpr uint64_t FoldFactor(unsigned Power) { return uint64_t{CrcXPowerMod(Power - 1)} << 32; }
constexpr uint64_t By512Low = FoldFactor(64 + 512), By512High = FoldFactor(512);  // next 64 bytes
constexpr uint64_t By128Low = FoldFactor(64 + 128), By128High = FoldFactor(128);  // next 16 bytes

#define VESTREL_CRC_FOLDING_TARGET __attribute__((target("pclmul,sse2")))
// 32-bit Windows starts threads on 4-byte aligned stacks: realign before any vector spill.
#ifdef __i386__
#define VESTREL_CRC_FOLDING_ENTRY VESTREL_CRC_FOLDING_TARGET __attribute__((force_align_arg_pointer))
#else
#define VESTREL_CRC_FOLDING_ENTRY VESTREL_CRC_FOLDING_TARGET
#endif

VESTREL_CRC_FOLDING_TARGET __attribute__((always_inline)) inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Acc moved by the distance its Factors are for, XORed onto the block found there.
VESTREL_CRC_FOLDING_TARGET __attribute__((always_inline)) inline __m128i Fold(__m128i Acc, __m128i Factors,
                                                                              __m128i There) {
  const __m128i low = _mm_clmulepi64_si128(Acc, Factors, 0x00);
  const __m128i high = _mm_clmulepi64_si128(Acc, Factors, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), There);
}

// Length >= 64. The last accumulator goes through the tables with register 0, which
// finishes the reduction without a Barrett step; the tail under 16 bytes follows it.
VESTREL_CRC_FOLDING_ENTRY uint32_t FoldBlocks(const uint8_t *p, size_t Length, uint32_t Crc) {
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(By512High), static_cast<long long>(By512Low));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(By128High), static_cast<long long>(By128Low));
  __m128i a0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i a1 = Load(p + 16), a2 = Load(p + 32), a3 = Load(p + 48);
  for (p += 64, Length -= 64; Length >= 64; p += 64, Length -= 64) {
    a0 = Fold(a0, by512, Load(p));
    a1 = Fold(a1, by512, Load(p + 16));
    a2 = Fold(a2, by512, Load(p + 32));
    a3 = Fold(a3, by512, Load(p + 48));
  }
  a1 = Fold(a0, by128, a1);
  a2 = Fold(a1, by128, a2);
  a3 = Fold(a2, by128, a3);
  for (; Length >= 16; p += 16, Length -= 16) a3 = Fold(a3, by128, Load(p));
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(last), a3);
  return CrcUpdateBySlices(p, Length, CrcUpdateBySlices(last, sizeof last, 0));
}

// Four 256-bit accumulators, each two 128-bit lanes folded as above: 128 bytes per step
// where the processor has VPCLMULQDQ over AVX2 registers but not over AVX-512 ones.
constexpr uint64_t By1024Low = FoldFactor(64 + 1024), By1024High = FoldFactor(1024);  // next 128 bytes
constexpr uint64_t By256Low = FoldFactor(64 + 256), By256High = FoldFactor(256);      // next 32 bytes

#define VESTREL_CRC_256_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse2")))
#ifdef __i386__
#define VESTREL_CRC_256_ENTRY VESTREL_CRC_256_TARGET __attribute__((force_align_arg_pointer))
#else
#define VESTREL_CRC_256_ENTRY VESTREL_CRC_256_TARGET
#endif

VESTREL_CRC_256_TARGET __attribute__((always_inline)) inline __m256i Load256(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

VESTREL_CRC_256_TARGET __attribute__((always_inline)) inline __m256i Fold256(__m256i Acc, __m256i Factors,
                                                                             __m256i There) {
  const __m256i low = _mm256_clmulepi64_epi128(Acc, Factors, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(Acc, Factors, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), There);
}

VESTREL_CRC_256_TARGET __attribute__((always_inline)) inline __m256i Factors256(uint64_t Low, uint64_t High) {
  const long long low = static_cast<long long>(Low), high = static_cast<long long>(High);
  return _mm256_set_epi64x(high, low, high, low);
}

// Length >= 128. The four accumulators fold into one, its two lanes into its last, and
// that lane goes on as in FoldBlocks.
VESTREL_CRC_256_ENTRY uint32_t Fold256Blocks(const uint8_t *p, size_t Length, uint32_t Crc) {
  const __m256i by1024 = Factors256(By1024Low, By1024High);
  const __m256i by256 = Factors256(By256Low, By256High);
  __m256i a0 = _mm256_xor_si256(Load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(Crc))));
  __m256i a1 = Load256(p + 32), a2 = Load256(p + 64), a3 = Load256(p + 96);
  for (p += 128, Length -= 128; Length >= 128; p += 128, Length -= 128) {
    a0 = Fold256(a0, by1024, Load256(p));
    a1 = Fold256(a1, by1024, Load256(p + 32));
    a2 = Fold256(a2, by1024, Load256(p + 64));
    a3 = Fold256(a3, by1024, Load256(p + 96));
  }
  a1 = Fold256(a0, by256, a1);
  a2 = Fold256(a1, by256, a2);
  a3 = Fold256(a2, by256, a3);
  for (; Length >= 32; p += 32, Length -= 32) a3 = Fold256(a3, by256, Load256(p));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(By128High), static_cast<long long>(By128Low));
  __m128i lane = Fold(_mm256_castsi256_si128(a3), by128, _mm256_extracti128_si256(a3, 1));
  for (; Length >= 16; p += 16, Length -= 16) lane = Fold(lane, by128, Load(p));
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(last), lane);
  return CrcUpdateBySlices(p, Length, CrcUpdateBySlices(last, sizeof last, 0));
}

// Four 512-bit accumulators, each four 128-bit lanes folded as above: 256 bytes per step
// where the processor has VPCLMULQDQ over AVX-512 registers (a lane's product costs what a
// 128-bit one does, four at a time).
constexpr uint64_t By2048Low = FoldFactor(64 + 2048), By2048High = FoldFactor(2048);  // next 256 bytes

#define VESTREL_CRC_WIDE_TARGET __attribute__((target("vpclmulqdq,avx512f,pclmul,sse2")))
#ifdef __i386__
#define VESTREL_CRC_WIDE_ENTRY VESTREL_CRC_WIDE_TARGET __attribute__((force_align_arg_pointer))
#else
#define VESTREL_CRC_WIDE_ENTRY VESTREL_CRC_WIDE_TARGET
#endif

VESTREL_CRC_WIDE_TARGET __attribute__((always_inline)) inline __m512i Load512(const uint8_t *p) {
  return _mm512_loadu_si512(p);
}

VESTREL_CRC_WIDE_TARGET __attribute__((always_inline)) inline __m512i Fold512(__m512i Acc, __m512i Factors,
                                                                              __m512i There) {
  const __m512i low = _mm512_clmulepi64_epi128(Acc, Factors, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(Acc, Factors, 0x11);
  return _mm512_ternarylogic_epi64(low, high, There, 0x96);  // the XOR of all three
}

VESTREL_CRC_WIDE_TARGET __attribute__((always_inline)) inline __m512i Factors512(uint64_t Low, uint64_t High) {
  const long long low = static_cast<long long>(Low), high = static_cast<long long>(High);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// Length >= 256. The four accumulators fold into one, its four lanes into its last, and
// that lane goes on as in FoldBlocks.
VESTREL_CRC_WIDE_ENTRY uint32_t FoldWideBlocks(const uint8_t *p, size_t Length, uint32_t Crc) {
  const __m512i by2048 = Factors512(By2048Low, By2048High);
  const __m512i by512 = Factors512(By512Low, By512High);
  __m512i a0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(Crc))));
  __m512i a1 = Load512(p + 64), a2 = Load512(p + 128), a3 = Load512(p + 192);
  for (p += 256, Length -= 256; Length >= 256; p += 256, Length -= 256) {
    a0 = Fold512(a0, by2048, Load512(p));
    a1 = Fold512(a1, by2048, Load512(p + 64));
    a2 = Fold512(a2, by2048, Load512(p + 128));
    a3 = Fold512(a3, by2048, Load512(p + 192));
  }
  a1 = Fold512(a0, by512, a1);
  a2 = Fold512(a1, by512, a2);
  a3 = Fold512(a2, by512, a3);
  for (; Length >= 64; p += 64, Length -= 64) a3 = Fold512(a3, by512, Load512(p));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(By128High), static_cast<long long>(By128Low));
  // (The masked forms: GCC 12 warns about the unmasked ones' undefined pass-through.)
  __m128i lane = _mm512_maskz_extracti32x4_epi32(0xF, a3, 0);
  lane = Fold(lane, by128, _mm512_maskz_extracti32x4_epi32(0xF, a3, 1));
  lane = Fold(lane, by128, _mm512_maskz_extracti32x4_epi32(0xF, a3, 2));
  lane = Fold(lane, by128, _mm512_maskz_extracti32x4_epi32(0xF, a3, 3));
  for (; Length >= 16; p += 16, Length -= 16) lane = Fold(lane, by128, Load(p));
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(last), lane);
  return CrcUpdateBySlices(p, Length, CrcUpdateBySlices(last, sizeof last, 0));
}

#endif

}  // namespace

bool CrcFoldingAvailable() {
#ifdef VESTREL_CRC_FOLDING
  return CpuFeatures().Pclmul;
#else
  return false;
#endif
}

bool Crc256FoldingAvailable() {
#ifdef VESTREL_CRC_FOLDING
  return CpuFeatures().Vpclmul256;
#else
  return false;
#endif
}

bool CrcWideFoldingAvailable() {
#ifdef VESTREL_CRC_FOLDING
  return CpuFeatures().Vpclmul512;
#else
  return false;
#endif
}

uint32_t CrcUpdateByFolding(const void *Buffer, size_t Length, uint32_t Crc) {
#ifdef VESTREL_CRC_FOLDING
  if (Length >= FoldingMinLength) return FoldBlocks(static_cast<const uint8_t *>(Buffer), Length, Crc);
#endif
  return CrcUpdateBySlices(Buffer, Length, Crc);
}

uint32_t CrcUpdateBy256Folding(const void *Buffer, size_t Length, uint32_t Crc) {
#ifdef VESTREL_CRC_FOLDING
  if (Length >= Folding256MinLength) return Fold256Blocks(static_cast<const uint8_t *>(Buffer), Length, Crc);
#endif
  return CrcUpdateByFolding(Buffer, Length, Crc);
}

uint32_t CrcUpdateByWideFolding(const void *Buffer, size_t Length, uint32_t Crc) {
#ifdef VESTREL_CRC_FOLDING
  if (Length >= WideFoldingMinLength) return FoldWideBlocks(static_cast<const uint8_t *>(Buffer), Length, Crc);
#endif
  return CrcUpdateByFolding(Buffer, Length, Crc);
}

uint32_t CrcUpdateFast(const void *Buffer, size_t Length, uint32_t Crc) {
  if (Length >= WideFoldingMinLength && CrcWideFoldingAvailable()) return CrcUpdateByWideFolding(Buffer, Length, Crc);
  if (Length >= Folding256MinLength && Crc256FoldingAvailable()) return CrcUpdateBy256Folding(Buffer, Length, Crc);
  if (Length >= FoldingMinLength && CrcFoldingAvailable()) return CrcUpdateByFolding(Buffer, Length, Crc);
  return CrcUpdateBySlices(Buffer, Length, Crc);
}
