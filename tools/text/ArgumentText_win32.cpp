// See ArgumentText.h.
#include "tools/text/ArgumentText.h"

#include <windows.h>

bool ArgumentText(const std::string &In, std::u16string &Out) {
  if (In.empty()) return true;
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, In.data(), static_cast<int>(In.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, In.data(), static_cast<int>(In.size()), &wide[0], n);
  Out.assign(wide.begin(), wide.end());
  return true;
}

namespace {

// Text of code page From through UTF-16 into code page To, exactly or not at all.
bool Convert(const std::string &In, UINT From, UINT To, std::string &Out) {
  Out.clear();
  if (In.empty()) return true;
  const int n = MultiByteToWideChar(From, MB_ERR_INVALID_CHARS, In.data(), static_cast<int>(In.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(From, MB_ERR_INVALID_CHARS, In.data(), static_cast<int>(In.size()), &wide[0], n);
  // No best-fit substitutes into the ANSI code page: a name must stay the name it is.
  BOOL usedDefault = FALSE;
  const DWORD flags = To == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL *lossy = To == CP_UTF8 ? nullptr : &usedDefault;
  const int m = WideCharToMultiByte(To, flags, wide.data(), n, nullptr, 0, nullptr, lossy);
  if (m <= 0 || usedDefault) return false;
  Out.assign(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(To, flags, wide.data(), n, &Out[0], m, nullptr, lossy);
  return !usedDefault;
}

}  // namespace

bool ArgumentFromUtf8(const std::string &Utf8, std::string &Out) { return Convert(Utf8, CP_UTF8, CP_ACP, Out); }

bool ArgumentToUtf8(const std::string &In, std::string &Utf8) { return Convert(In, CP_ACP, CP_UTF8, Utf8); }
