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
