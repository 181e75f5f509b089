// See CodePage.h.
#include "tools/text/CodePage.h"

#include "rtl/Exception.h"

std::string ConvertToCodePage(const std::string &Utf8, unsigned CodePage, int FirstLine) {
  std::string result, converted;
  size_t start = 0;
  for (int line = FirstLine; start <= Utf8.size(); ++line) {
    size_t end = Utf8.find('\n', start);
    if (end == std::string::npos) end = Utf8.size();
    if (!Utf8ToCodePage(Utf8.substr(start, end - start), CodePage, converted))
      throw Exception(Format("line %d: not UTF-8, or holds characters that code page %u cannot hold", line, CodePage));
    result += converted;
    if (end < Utf8.size()) result += '\n';
    start = end + 1;
  }
  return result;
}
