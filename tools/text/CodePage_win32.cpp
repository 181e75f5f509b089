// The code pages through Windows' own conversions, by way of UTF-16. See CodePage.h.
#include "tools/text/CodePage.h"

#include <windows.h>

bool CodePageToUtf8(const std::string &Text, unsigned CodePage, std::string &Utf8) {
  Utf8.clear();
  if (Text.empty()) return true;
  const int wide = MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Text.data(), int(Text.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring units(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Text.data(), int(Text.size()), &units[0], wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
  Utf8.assign(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, &Utf8[0], bytes, nullptr, nullptr);
  return bytes > 0;
}

bool Utf8ToCodePage(const std::string &Utf8, unsigned CodePage, std::string &Out) {
  Out.clear();
  if (Utf8.empty()) return true;
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(), int(Utf8.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(), int(Utf8.size()), &text[0], wide);
  BOOL usedDefault = FALSE;
  const int bytes =
      WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, nullptr, &usedDefault);
  if (bytes <= 0 || usedDefault) return false;
  Out.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, text.data(), wide, &Out[0], bytes, nullptr, &usedDefault);
  return !usedDefault;
}
