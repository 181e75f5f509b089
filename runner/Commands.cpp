#include "runner/Commands.h"

std::string NextCommand(std::string &commandLine) {
  const size_t bar = commandLine.find('|');
  const size_t length = bar == std::string::npos ? commandLine.size() : bar;
  std::string command = commandLine.substr(0, length);
  commandLine.erase(0, bar == std::string::npos ? length : length + 1);
  return command;
}

namespace {

// One rule for both widths: a blank and a quote are the same character in each.
template <class TText>
TText ProgramPathOf(const TText &tempDir, const TText &command) {
  return tempDir + command.substr(0, command.find(' '));
}

template <class TText>
TText TextOf(const TText &tempDir, const TText &command) {
  const size_t blank = command.find(' ');
  const TText rest = blank == TText::npos ? TText() : command.substr(blank);
  const TText quote(1, '"');
  return quote + ProgramPathOf(tempDir, command) + quote + rest;
}

}  // namespace

std::string CommandProgramPath(const std::string &tempDir, const std::string &command) {
  return ProgramPathOf(tempDir, command);
}

std::string CommandText(const std::string &tempDir, const std::string &command) { return TextOf(tempDir, command); }

std::wstring CommandProgramPath(const std::wstring &tempDir, const std::wstring &command) {
  return ProgramPathOf(tempDir, command);
}

std::wstring CommandText(const std::wstring &tempDir, const std::wstring &command) {
  return TextOf(tempDir, command);
}
