// libFuzzer target: the fast decoder against the reference over mutated payload streams.
// Output (also before an error), error text and the reader position after every block
// must agree; anything else aborts with the difference.
#include <cstdio>
#include <cstdlib>

#include "FastDiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string difference = FastDiffers(Data, Size);
  if (!difference.empty()) {
    std::fprintf(stderr, "fast decoder differs: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
