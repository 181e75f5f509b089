#include "rtl/Exception.h"

#include <cstdarg>
#include <cstdio>

// On Windows the system C library's own formatter: MinGW's C99 one would bring its
// floating-point conversions into the launcher (10 KB). Texts formatted here hold no
// floating-point number, and no 64-bit one ("%lld" is not the system's).
std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
#if defined(_WIN32)
  const int length = _vscprintf(format, copy);
#else
  const int length = std::vsnprintf(nullptr, 0, format, copy);
#endif
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
#if defined(_WIN32)
    _vsnprintf(&text[0], text.size(), format, args);
#else
    std::vsnprintf(&text[0], text.size() + 1, format, args);
#endif
  }
  va_end(args);
  return text;
}
