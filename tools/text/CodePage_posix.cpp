// The code pages through iconv, which knows them as CPnnnn. See CodePage.h.
#include "tools/text/CodePage.h"

#include <iconv.h>

#include "rtl/Exception.h"

namespace {

// In converted as a whole into Out, given Room bytes; false when a byte does not convert.
// Known is false where iconv has no such conversion.
bool ConvertByIconv(const char *To, const char *From, const std::string &In, size_t Room, std::string &Out,
                    bool &Known) {
  iconv_t cd = iconv_open(To, From);
  Known = cd != reinterpret_cast<iconv_t>(-1);
  if (!Known) return false;
  std::string in = In;
  char *inPtr = &in[0];
  size_t inLeft = in.size();
  Out.assign(Room, '\0');
  char *outPtr = &Out[0];
  size_t outLeft = Out.size();
  const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  Out.resize(Out.size() - outLeft);
  return ok;
}

}  // namespace

bool CodePageToUtf8(const std::string &Text, unsigned CodePage, std::string &Utf8) {
  Utf8.clear();
  if (Text.empty()) return true;
  bool known = false;
  return ConvertByIconv("UTF-8", ("CP" + std::to_string(CodePage)).c_str(), Text, Text.size() * 4 + 4, Utf8, known);
}

bool Utf8ToCodePage(const std::string &Utf8, unsigned CodePage, std::string &Out) {
  Out.clear();
  if (Utf8.empty()) return true;
  const std::string name = "CP" + std::to_string(CodePage);
  bool known = false;
  const bool ok = ConvertByIconv(name.c_str(), "UTF-8", Utf8, Utf8.size() * 2 + 4, Out, known);
  if (!known) throw Exception(Format("code page %u is not known here", CodePage));
  return ok;
}
