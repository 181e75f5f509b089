#include "rtl/SysUtils.h"

#include "rtl/Exception.h"

namespace {

bool IsSeparator(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // Code 0 is not a separator, so the skipping loop in ParamList stops at the terminator.
  return u >= 1 && u <= 32;
}

// Reads one argument starting at p (separators already skipped); returns where it ended.
const char *ReadParam(const char *p, std::string &param) {
  param.clear();
  bool quoted = false;
  for (; *p != '\0' && (quoted || !IsSeparator(*p)); ++p) {
    // Quotes may open and close inside an argument: a"b c"d gives ab cd. An unclosed quote runs to
    // the end of the line, and characters beyond the limit are consumed but not stored.
    if (*p == '"') {
      quoted = !quoted;
    } else if (param.size() < MaxParamLength) {
      param += *p;
    }
  }
  return p;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Raised from one place so that the default error report can name the raising code.
[[noreturn]] __attribute__((noinline)) void RaiseConvertError(const std::string &text) {
  EConvertError error(Format("'%s' is not a valid integer value", text.c_str()));
  // Being noinline gives this function a frame of its own, so the return address lies in StrToInt
  // and not in StrToInt's caller.
  error.SetAddress(__builtin_return_address(0));
  throw error;
}

}  // namespace

std::vector<std::string> ParamList(const char *commandLine, std::vector<size_t> *ends) {
  std::vector<std::string> params;
  if (ends != nullptr) ends->clear();
  if (commandLine == nullptr) return params;
  const char *p = commandLine;
  bool programPath = true;
  for (;;) {
    while (IsSeparator(*p)) ++p;
    if (*p == '\0') break;
    std::string param;
    p = ReadParam(p, param);
    if (!programPath) {
      params.push_back(param);
      if (ends != nullptr) ends->push_back(static_cast<size_t>(p - commandLine));
    }
    programPath = false;
  }
  return params;
}

std::string UpperCaseAscii(std::string text) {
  for (char &c : text) c = UpCaseAscii(c);
  return text;
}

int32_t StrToInt(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t n = text.size();

  // n + 1 means no prefix was found. A prefix with nothing after it gives hexStart == n, hence
  // zero digits and an error.
  size_t hexStart = n + 1;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hexStart = i + 1;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart <= n) {
    const size_t digits = n - hexStart;
    // Eight digits fill the 32 bits exactly, so the shift below loses nothing; $FFFFFFFF returns
    // -1.
    if (digits == 0 || digits > 8) RaiseConvertError(text);
    uint32_t value = 0;
    for (size_t k = hexStart; k < n; ++k) {
      const int d = HexDigit(text[k]);
      if (d < 0) RaiseConvertError(text);
      value = value << 4 | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
  }

  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Catches empty text, blanks alone and a sign alone.
  if (i == n) RaiseConvertError(text);
  // Accumulated as a magnitude up to 2^31, so that -2147483648 fits and nothing overflows.
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') RaiseConvertError(text);
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
    if (magnitude > 2147483648u) RaiseConvertError(text);
  }
  if (!negative && magnitude > 2147483647u) RaiseConvertError(text);
  // Negated as unsigned: for 2^31 the result is 80000000 hex again, which is -2147483648, where a
  // signed negation would overflow.
  return negative ? static_cast<int32_t>(0 - static_cast<uint32_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

std::string ErrorReportText(const std::string &className, const std::string &moduleName, uint32_t offset,
                            const std::string &message) {
  const char *dot = !message.empty() && message.back() != '.' ? "." : "";
  std::string text = Format("Exception %s in module %s at %08X.\n%s%s", className.c_str(), moduleName.c_str(), offset,
                            message.c_str(), dot);
  // The cut comes last, so a long message can lose its end and the added dot.
  if (text.size() > MaxErrorReportLength) text.resize(MaxErrorReportLength);
  return text;
}
