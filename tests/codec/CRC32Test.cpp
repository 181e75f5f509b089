// The CRC paths against the bit-by-bit reference: every length up to 300 at every
// misalignment of a 16-byte load and on to 800 (every step and tail of the wide path) at
// two, large buffers, several start registers, registers of pieces combined, and the powers
// of x that the folding factors are made from. Each buffer ends where its allocation ends,
// so that a path reading past it trips the sanitizers. Portable: runs in every tree; the
// folding paths are checked wherever the processor (or emulator) offers them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/common/CRC32.h"

namespace {

struct TCrcPath {
  const char *Name;
  uint32_t (*Update)(const void *, size_t, uint32_t);
  bool Available;
};

std::vector<TCrcPath> Paths() {
  return {{"CrcUpdateFast", CrcUpdateFast, true},
          {"CrcUpdateBySlices", CrcUpdateBySlices, true},
          {"CrcUpdateByFolding", CrcUpdateByFolding, CrcFoldingAvailable()},
          {"CrcUpdateBy256Folding", CrcUpdateBy256Folding, Crc256FoldingAvailable()},
          {"CrcUpdateByWideFolding", CrcUpdateByWideFolding, CrcWideFoldingAvailable()}};
}

const uint32_t StartRegisters[] = {0, 0xFFFFFFFFu, 0x12345678u, 0x80000001u};

std::vector<uint8_t> Noise(size_t length, uint32_t seed) {
  std::vector<uint8_t> data(length);
  for (uint8_t &b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  return data;
}

// Misalign bytes of padding, then Length bytes of noise up to the end of the allocation.
std::vector<uint8_t> Placed(size_t misalign, size_t length, uint32_t seed) {
  std::vector<uint8_t> data = Noise(length, seed);
  data.insert(data.begin(), misalign, 0xA5);
  return data;
}

// The bit-by-bit reference itself: known values, and folding in pieces.
TEST(CrcUpdate, KnownValuesAndPieces) {
  auto crcOf = [](const std::string &text) {
    return CrcUpdate(text.data(), static_cast<int32_t>(text.size()), 0xFFFFFFFFu);
  };
  EXPECT_EQ(crcOf("abc"), 0xCADBBE3Du);
  EXPECT_EQ(crcOf(""), 0xFFFFFFFFu);
  EXPECT_EQ(crcOf("aaaaaa"), 0xA51BE607u);
  EXPECT_EQ(crcOf("123456789"), ~0xCBF43926u);  // the standard check value, uninverted
  EXPECT_EQ(CrcUpdate("6789", 4, crcOf("12345")), crcOf("123456789"));
}

TEST(CrcPaths, KnownValues) {
  for (const TCrcPath &path : Paths()) {
    if (!path.Available) continue;
    SCOPED_TRACE(path.Name);
    EXPECT_EQ(path.Update("abc", 3, 0xFFFFFFFFu), 0xCADBBE3Du);
    EXPECT_EQ(path.Update("123456789", 9, 0xFFFFFFFFu), ~0xCBF43926u);
    EXPECT_EQ(path.Update("", 0, 0x12345678u), 0x12345678u);
    // A message of zeros leaves register 0 alone, also across folded blocks.
    const std::vector<uint8_t> zeros(1000);
    EXPECT_EQ(path.Update(zeros.data(), zeros.size(), 0), 0u);
  }
}

TEST(CrcPaths, EqualBitByBitAtEveryLengthAndMisalignment) {
  const std::vector<TCrcPath> paths = Paths();
  if (!CrcFoldingAvailable()) std::printf("no folding path here: the slicing path alone is checked\n");
  if (!Crc256FoldingAvailable()) std::printf("no 256-bit folding path here\n");
  if (!CrcWideFoldingAvailable()) std::printf("no wide folding path here\n");
  const struct { size_t FirstLength, LastLength, Misalignments; } ranges[] = {{0, 300, 16}, {301, 800, 2}};
  for (const auto &range : ranges)
    for (size_t misalign = 0; misalign < range.Misalignments; ++misalign)
      for (size_t length = range.FirstLength; length <= range.LastLength; ++length) {
        const std::vector<uint8_t> data = Placed(misalign, length, static_cast<uint32_t>(length * 16 + misalign));
        const uint8_t *p = data.data() + misalign;
        for (uint32_t start : StartRegisters) {
          const uint32_t expected = CrcUpdate(p, static_cast<int32_t>(length), start);
          for (const TCrcPath &path : paths) {
            if (!path.Available) continue;
            ASSERT_EQ(path.Update(p, length, start), expected)
                << path.Name << " misalign " << misalign << " length " << length << " start " << start;
          }
        }
      }
}

TEST(CrcPaths, EqualBitByBitOnLargeBuffers) {
  const std::vector<TCrcPath> paths = Paths();
  const struct {
    size_t Misalign, Length;
  } cases[] = {{0, 4096}, {1, 4096 + 15}, {7, 65536 + 63}, {13, 100000}, {3, (1u << 20) + 37}};
  for (const auto &c : cases) {
    const std::vector<uint8_t> data = Placed(c.Misalign, c.Length, static_cast<uint32_t>(c.Length));
    const uint8_t *p = data.data() + c.Misalign;
    const uint32_t start = 0xFFFFFFFFu ^ static_cast<uint32_t>(c.Length);
    const uint32_t expected = CrcUpdate(p, static_cast<int32_t>(c.Length), start);
    for (const TCrcPath &path : paths) {
      if (!path.Available) continue;
      EXPECT_EQ(path.Update(p, c.Length, start), expected) << path.Name << " length " << c.Length;
    }
  }
}

// Registers of pieces checked apart and combined equal the register of the whole, for
// empty pieces, lengths around the byte-power steps, and a megabyte.
TEST(CrcCombine, EqualsTheRegisterOfTheWhole) {
  const std::vector<uint8_t> data = Noise((1u << 20) + 70, 31);
  const struct {
    size_t LengthA, LengthB;
  } cases[] = {{0, 0}, {0, 9}, {9, 0}, {1, 1}, {5, 7}, {64, 63}, {255, 257}, {1000, 4096}, {3, (1u << 20) + 67}};
  for (const auto &c : cases) {
    const uint8_t *a = data.data(), *b = data.data() + c.LengthA;
    const uint32_t crcA = CrcUpdate(a, static_cast<int32_t>(c.LengthA), 0xFFFFFFFFu);
    const uint32_t crcB = CrcUpdate(b, static_cast<int32_t>(c.LengthB), 0xFFFFFFFFu);
    EXPECT_EQ(CrcCombine(crcA, crcB, c.LengthB), CrcUpdate(a, static_cast<int32_t>(c.LengthA + c.LengthB), 0xFFFFFFFFu))
        << "lengths " << c.LengthA << " and " << c.LengthB;
  }
  // Lengths far beyond any buffer here: grouping must not matter.
  const uint32_t x = 0x0BADF00Du, y = 0xCAFEBABEu, z = 0x13579BDFu;
  for (const uint64_t ly : {uint64_t{1} << 31, (uint64_t{1} << 33) + 5, uint64_t{0xFFFFFFFFFFull}})
    for (const uint64_t lz : {uint64_t{1}, uint64_t{3} << 30, (uint64_t{1} << 40) - 1})
      EXPECT_EQ(CrcCombine(CrcCombine(x, y, ly), z, lz), CrcCombine(x, CrcCombine(y, z, lz), ly + lz))
          << ly << " " << lz;
}

// The byte 01 followed by m zero bytes is the message x^(8m+7), whose check value from
// register 0 is x^(8m+39) mod P: the reference checks the powers from which the folding
// factors are made (x^127, x^191, x^511, x^575, x^2047 and x^2111 among them).
TEST(CrcFoldFactors, PowersOfXMatchTheReference) {
  for (unsigned m = 0; m <= 260; ++m) {
    std::vector<uint8_t> message(m + 1);
    message[0] = 0x01;
    EXPECT_EQ(CrcXPowerMod(8 * m + 39), CrcUpdate(message.data(), static_cast<int32_t>(message.size()), 0))
        << "m " << m;
  }
}

}  // namespace
