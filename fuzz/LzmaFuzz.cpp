// libFuzzer target: the LZMA2 decoder and the x86 converter against liblzma over mutated
// streams. The first byte picks the setting: the dictionary (bits 0-1: 4 KiB, 8 KiB,
// 64 KiB, 1 MiB), the x86 filter (bit 2), a Decode call per chunk (bit 3), an output cap
// of 1 MiB instead of 64 MiB (bit 4); the rest is the stream. Our verdict must be
// liblzma's (LzmaDiff.h); anything else aborts with the difference.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LzmaDiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  static const uint32_t dictionaries[] = {4096, 8192, 1u << 16, 1u << 20};
  const uint8_t mode = Data[0];
  const std::vector<uint8_t> stream(Data + 1, Data + Size);
  const std::string difference = LzmaVerdictsDiffer(stream, dictionaries[mode & 3], (mode & 4) != 0, (mode & 8) != 0,
                                                    (mode & 16) != 0 ? 1u << 20 : 64u << 20);
  if (!difference.empty()) {
    std::fprintf(stderr, "LZMA2 decoder differs from liblzma: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
