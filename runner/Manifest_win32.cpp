// The entry list's comparer under the user's locale.
#include "runner/Manifest.h"

#include <windows.h>

bool SameTextUserLocale(const std::string &a, const std::string &b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}
