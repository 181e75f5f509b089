// See Printable.h.
#include "tools/text/Printable.h"

#include <cstdio>

#include "runner/package/Manifest.h"
#include "tools/text/CodePage.h"

namespace {

// One byte as \xNN.
std::string EscapedByte(unsigned char c) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
  return escaped;
}

}  // namespace

std::string Printable(const std::string &Text) {
  std::string out;
  for (unsigned char c : Text) {
    if (c < 0x20 || c == 0x7F) {
      out += EscapedByte(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ShownText(const std::string &Text, bool Utf8, unsigned CodePage) {
  std::string text = Text, converted;
  if (!Utf8 && CodePage != 0 && CodePageToUtf8(Text, CodePage, converted)) text = converted;
  std::u32string chars;
  const bool utf8 = (Utf8 || CodePage != 0) && DecodeUtf8(text, chars);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8))
      out += EscapedByte(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}
