// Text as it may go to a terminal or into a message: control characters escaped, and a
// launcher's names shown as a UTF-8 terminal shows them.
#pragma once

#include <string>

// Text as it may go to a terminal or into a message: control characters (and DEL)
// written as \xNN, every other byte as it is.
std::string Printable(const std::string &Text);
// A launcher's text as a UTF-8 terminal shows it: UTF-8 text (Utf8) as it is, text in the
// ANSI code page CodePage converted from it; bytes that do not convert, and every byte
// outside ASCII when no code page is known (0), as \xNN, the bytes the launcher holds.
// Control characters as Printable writes them.
std::string ShownText(const std::string &Text, bool Utf8, unsigned CodePage = 0);
