// The entry list's comparer under the user's locale, and its key.
#include "runner/package/Manifest.h"

#include <windows.h>

#include "rtl/Win32Classes.h"

bool SameTextUserLocale(const std::string &a, const std::string &b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::string TextKeyUserLocale(const std::string &text) {
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  // A length of 0 is refused: the empty text goes as "" with its terminator, which
  // has no weight, as a NUL inside a text has none.
  const char *source = text.empty() ? "" : text.data();
  const int length = text.empty() ? -1 : static_cast<int>(text.size());
  const int bytes = LCMapStringA(LOCALE_USER_DEFAULT, flags, source, length, nullptr, 0);
  std::string key(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) LCMapStringA(LOCALE_USER_DEFAULT, flags, source, length, &key[0], bytes);
  return key;
}

bool SameTextUtf8UserLocale(const std::string &a, const std::string &b) {
  const TWideText wa(a), wb(b);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.c_str(), static_cast<int>(wa.Length()), wb.c_str(),
                        static_cast<int>(wb.Length())) == CSTR_EQUAL;
}

std::string TextKeyUtf8UserLocale(const std::string &text) {
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const TWideText wide(text);
  // As above: the empty text goes with its terminator.
  const int length = wide.Length() == 0 ? -1 : static_cast<int>(wide.Length());
  const int bytes = LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.c_str(), length, nullptr, 0);
  std::string key(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  // With LCMAP_SORTKEY the output is bytes, whatever the pointer's type.
  if (bytes > 0)
    LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.c_str(), length, reinterpret_cast<wchar_t *>(&key[0]), bytes);
  return key;
}
