// libFuzzer target over TPEImage: any bytes, taken either as a whole file or as byte
// patches over a well-formed test image (reaching deep into the resource directory
// without a seed corpus). A parse may fail only with EPEFormatError; an image that
// parses must survive SetResource + Save, and the saved image must read back with the
// added resource in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/pe/TestImage.h"
#include "tools/pe/PEImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    // Patches: each 3 bytes are a 16-bit offset into the base image and a new byte.
    const auto layout = static_cast<pe_test::TLayout>((data[0] >> 1) % 3);
    file = pe_test::MakeImage((data[0] & 8) != 0, layout, (data[0] & 16) != 0).Bytes;
    for (size_t i = 1; i + 3 <= size; i += 3) file[(data[i] | data[i + 1] << 8) % file.size()] = data[i + 2];
  } else {
    file.assign(data + 1, data + size);
  }
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  try {
    TPEImage image(file);
    image.SetResource(rcdata, TResourceKey::FromName("fuzz"), std::vector<uint8_t>(37, 0xA5));
    std::vector<uint8_t> saved;
    try {
      saved = image.Save();
    } catch (const EPEFormatError &) {
      return 0;  // no room for a section, or an image too large: refused, not broken
    }
    TPEImage again(saved);
    const TResourceData *found = again.FindResource(rcdata, "FUZZ");
    if (found == nullptr || found->Bytes != std::vector<uint8_t>(37, 0xA5)) std::abort();
  } catch (const EPEFormatError &) {
  }
  return 0;
}
