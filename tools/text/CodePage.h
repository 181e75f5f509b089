// Text between UTF-8 and the ANSI code pages of Windows (1252, 1251, 932, ...), exactly
// or not at all: the system converts, iconv on Linux (CodePage_posix.cpp), Windows itself
// (CodePage_win32.cpp).
#pragma once

#include <string>

// UTF-8 text in the single- or double-byte Windows code page CodePage (1252, 1251, 932,
// ...). Raises Exception "line %d: ..." (counted from FirstLine) for text that is not
// UTF-8 or that the code page cannot hold (no best-fit substitutes: a name must stay
// the name it is).
std::string ConvertToCodePage(const std::string &Utf8, unsigned CodePage, int FirstLine = 1);

// Text in code page CodePage into UTF-8; false when a byte does not convert.
bool CodePageToUtf8(const std::string &Text, unsigned CodePage, std::string &Utf8);
// One line of UTF-8 in the code page; false when it cannot be converted exactly. Raises
// Exception "code page %u is not known here" where iconv has no such conversion (Linux).
bool Utf8ToCodePage(const std::string &Utf8, unsigned CodePage, std::string &Out);
