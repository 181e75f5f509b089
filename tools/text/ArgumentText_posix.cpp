// See ArgumentText.h.
#include "tools/text/ArgumentText.h"

#include <cstdint>

bool ArgumentText(const std::string &In, std::u16string &Out) {
  for (size_t i = 0; i < In.size();) {
    const uint8_t lead = static_cast<uint8_t>(In[i]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    if (length == 0 || i + length > In.size()) return false;
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(In[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;  // overlong, surrogate
    if (cp >= 0x10000) {
      Out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return true;
}

// argv is UTF-8 already: the text is checked, not converted.
bool ArgumentFromUtf8(const std::string &Utf8, std::string &Out) {
  std::u16string ignored;
  if (!ArgumentText(Utf8, ignored)) return false;
  Out = Utf8;
  return true;
}

bool ArgumentToUtf8(const std::string &In, std::string &Utf8) { return ArgumentFromUtf8(In, Utf8); }
