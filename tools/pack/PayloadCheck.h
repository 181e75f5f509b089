// The check of one payload as `vestrelpack verify` makes it: the stream decoded as the
// launcher decodes it (ExpandPayload through its window, its errors and its check
// value), its output counted but not kept, so that a payload of any size takes the
// memory of the window.
// Not for: writing the expanded bytes anywhere (vestrelpack expand does).
#pragma once

#include <cstdint>

struct TPayloadCheck {
  uint32_t Check = 0;  // the CRC register over all output, as the stream stores it
  int64_t OutputBytes = 0;
};

// Decodes the Size bytes at Data to their end. Raises what ExpandPayload raises; a
// payload that expands past MaxOutput bytes raises EPayloadTooLarge.
TPayloadCheck CheckPayload(const uint8_t *Data, int64_t Size, int64_t MaxOutput);
