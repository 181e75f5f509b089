// Command-line arguments and text-to-integer conversion of the run-time library.
//
// Portable: no platform headers. The launcher's main block takes its child-mode numbers
// through these two, so their rules are part of its external interface:
//   ParamList  - the arguments after the program's own path, split at characters 1..32
//                that stand outside double quotes; a quote toggles quoting and is dropped;
//                each argument is cut to MaxParamLength characters.
//   StrToInt   - blanks (code 32) first, then a decimal number with optional sign, or a
//                hexadecimal one after "$", "x", "X", "0x" or "0X" (1..8 digits, no sign,
//                80000000..FFFFFFFF wrap to the negatives); nothing may follow. Anything
//                else raises EConvertError "'%s' is not a valid integer value".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t MaxParamLength = 4096;

// Splits a whole command line (program path first) and returns the arguments after it.
// ends (when given) gets, for each, the offset in commandLine just past its last character.
std::vector<std::string> ParamList(const char *commandLine, std::vector<size_t> *ends = nullptr);

int32_t StrToInt(const std::string &text);

// ASCII letters a..z as A..Z; every other byte as it is (names compare this way whatever
// the code page).
constexpr char UpCaseAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperCaseAscii(std::string text);

// Text of the default error report for an error that leaves the main block:
// "Exception <class> in module <module> at <offset as 8 upper-case hex digits>." then a
// line feed and the message, with "." added when it is not empty and does not end in
// one; cut after MaxErrorReportLength characters.
constexpr size_t MaxErrorReportLength = 1023;
std::string ErrorReportText(const std::string &className, const std::string &moduleName, uint32_t offset,
                            const std::string &message);
