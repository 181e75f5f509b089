// A command-line argument as UTF-16: UTF-8 on Linux (ArgumentText_posix.cpp), the ANSI
// code page on Windows (ArgumentText_win32.cpp), what each system's argv holds.
#pragma once

#include <string>

// In as UTF-16, appended to Out; false for bytes that are not text in that encoding.
bool ArgumentText(const std::string &In, std::u16string &Out);

// UTF-8 text (a project file's) as an argument of this system, and back; false where it
// is not text, or the ANSI code page cannot hold it exactly.
bool ArgumentFromUtf8(const std::string &Utf8, std::string &Out);
bool ArgumentToUtf8(const std::string &In, std::string &Utf8);
