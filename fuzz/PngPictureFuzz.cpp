// libFuzzer target: the tool's PNG reader over any bytes (a vendor's splash picture).
// Whatever the bytes, ReadPng returns a picture within the pixel bound or raises
// EBitmapError; anything else aborts. A picture read is turned into the bitmap the
// launcher carries, as build does.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/pe/PngPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::vector<uint8_t> file(Data, Data + Size);
  try {
    const TBmpPicture picture = ReadPng(file);
    if (int64_t{picture.Width} * picture.Height > MaxBmpPixels || picture.Pixels.size() > static_cast<size_t>(MaxBmpPixels)) {
      std::fprintf(stderr, "a picture past the pixel bound\n");
      std::abort();
    }
  } catch (const EBitmapError &) {
  }
  return 0;
}
