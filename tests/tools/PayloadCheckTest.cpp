// CheckPayload, verify's decode that keeps only a window of the output, against
// ExpandPayload, the launcher's decode into memory: the same check value, byte count and
// error on whole, cut and damaged streams whose matches reach the full 32 KiB back
// across block ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/deflate/FastInflate.h"
#include "codec/deflate/compress/LZHCompress.h"
#include "rtl/Classes.h"
#include "tools/pack/PayloadCheck.h"

namespace {

// Blocks of noise, each repeated 32768 and 32767 bytes later with a few bytes changed:
// the compressor's matches then copy from as far back as a match can.
std::vector<uint8_t> FarMatches(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = i >= 32768 && (i / 4096) % 3 != 0
                  ? static_cast<uint8_t>(data[i - 32768 + (i / 8192) % 2] + (i % 997 == 0))
                  : static_cast<uint8_t>(x >> 24);
  }
  return data;
}

struct TOutcome {
  uint32_t Check = 0;
  int64_t Bytes = 0;
  std::string Error;
};

TOutcome Expanded(const std::vector<uint8_t> &stream, int64_t maxOutput) {
  TOutcome o;
  try {
    TMemoryStream output;
    o.Check = ExpandPayload(stream.data(), static_cast<int64_t>(stream.size()), output, {}, maxOutput);
    o.Bytes = output.Size();
  } catch (const Exception &e) {
    o.Error = e.Message();
  }
  return o;
}

TOutcome Checked(const std::vector<uint8_t> &stream, int64_t maxOutput) {
  TOutcome o;
  try {
    const TPayloadCheck c = CheckPayload(stream.data(), static_cast<int64_t>(stream.size()), maxOutput);
    o.Check = c.Check;
    o.Bytes = c.OutputBytes;
  } catch (const Exception &e) {
    o.Error = e.Message();
  }
  return o;
}

void ExpectSame(const std::vector<uint8_t> &stream, int64_t maxOutput = INT64_MAX) {
  const TOutcome e = Expanded(stream, maxOutput), c = Checked(stream, maxOutput);
  EXPECT_EQ(c.Error, e.Error);
  if (e.Error.empty()) {
    EXPECT_EQ(c.Check, e.Check);
    EXPECT_EQ(c.Bytes, e.Bytes);
  }
}

TEST(PayloadCheck, AgreesWithTheLaunchersDecode) {
  const std::vector<uint8_t> data = FarMatches(600 * 1024), text(70000, 'z');
  struct TCase {
    const char *what;
    std::vector<uint8_t> stream;
  } cases[] = {
      {"empty", LZHCompress(nullptr, 0, 6)},
      {"far matches, level 1", LZHCompress(data.data(), data.size(), 1)},
      {"far matches, level 9", LZHCompress(data.data(), data.size(), 9)},
      {"one repeated byte", LZHCompress(text.data(), text.size(), 6)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSame(c.stream);
    ASSERT_TRUE(Expanded(c.stream, INT64_MAX).Error.empty());
    // Cut anywhere, a bit flipped anywhere: the same error (or the same result).
    const size_t step = c.stream.size() / 61 + 1;
    for (size_t cut = 0; cut < c.stream.size(); cut += step)
      ExpectSame(std::vector<uint8_t>(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (size_t at = 0; at < c.stream.size(); at += step) {
      std::vector<uint8_t> damaged = c.stream;
      damaged[at] ^= static_cast<uint8_t>(1u << (at % 8));
      ExpectSame(damaged);
    }
  }
  // The size limit: exactly the output passes, a byte less is refused.
  const std::vector<uint8_t> stream = LZHCompress(data.data(), data.size(), 6);
  EXPECT_EQ(Checked(stream, static_cast<int64_t>(data.size())).Bytes, static_cast<int64_t>(data.size()));
  EXPECT_EQ(Checked(stream, static_cast<int64_t>(data.size()) - 1).Error,
            "Payload expands past " + std::to_string(data.size() - 1) + " bytes");
}

}  // namespace
