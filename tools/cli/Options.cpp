// See Options.h.
#include "tools/cli/Options.h"

#include <cstdlib>

#include "codec/deflate/compress/LZHCompress.h"

int ParseLevel(const std::string &Value) {
  if (Value.size() != 1 || Value[0] < '0' + LZHMinLevel || Value[0] > '0' + LZHMaxLevel)
    throw EUsageError("--level takes 1 to 9");
  return Value[0] - '0';
}

unsigned ParseCodePage(const std::string &Value) {
  char *end = nullptr;
  const unsigned long cp = std::strtoul(Value.c_str(), &end, 10);
  if (Value.empty() || Value[0] < '0' || Value[0] > '9' || *end != '\0' || cp == 0 || cp > 65535)
    throw EUsageError("--codepage takes a Windows code page number");
  return static_cast<unsigned>(cp);
}

bool ParseNames(const std::string &Value) {
  if (Value != "utf8") throw EUsageError("--names takes utf8 (names in the ANSI code page need --codepage N instead)");
  return true;
}

void CheckNamesOptions(bool Utf8Names, unsigned CodePage) {
  if (Utf8Names && CodePage != 0) throw EUsageError("--names utf8 and --codepage exclude each other");
}
