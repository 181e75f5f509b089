// The CRC paths against zlib's crc32, which inverts the register on entry and exit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "codec/common/CRC32.h"

namespace {

TEST(CrcPathsZlib, EqualZlibCrc32) {
  const struct {
    const char *Name;
    uint32_t (*Update)(const void *, size_t, uint32_t);
    // False where the processor lacks the instructions; the loop must then skip the path without
    // calling it.
    bool Available;
  } paths[] = {{"CrcUpdateFast", CrcUpdateFast, true},
               {"CrcUpdateBySlices", CrcUpdateBySlices, true},
               {"CrcUpdateByFolding", CrcUpdateByFolding, CrcFoldingAvailable()},
               {"CrcUpdateByWideFolding", CrcUpdateByWideFolding, CrcWideFoldingAvailable()}};
  std::vector<uint8_t> data(3u << 20);
  uint32_t seed = 7;
  // The seed wraps modulo 2^32, so the data is the same on each run; the top byte is taken because
  // the low bits of such a generator repeat quickly.
  for (uint8_t &b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const size_t lengths[] = {0, 1, 15, 63, 64, 65, 127, 128, 255, 256, 257, 1000, 65536 + 17, (3u << 20) - 5};
  for (size_t length : lengths)
    for (uint32_t start : {0xFFFFFFFFu, 0u, 0xDEADBEEFu}) {
      // The start's alignment thus varies with the length: 65 begins 15 bytes past a multiple of
      // 16 from the buffer's start.
      const uint8_t *p = data.data() + (data.size() - length);  // ends at the end of the buffer
      // Both inversions cancel zlib's own: start 0xFFFFFFFF goes in as 0, zlib's usual first
      // value, and length 0 gives start back.
      const uint32_t expected = ~static_cast<uint32_t>(crc32(~start, p, static_cast<uInt>(length)));
      for (const auto &path : paths) {
        if (!path.Available) continue;
        EXPECT_EQ(path.Update(p, length, start), expected) << path.Name << " length " << length;
      }
    }
}

}  // namespace
