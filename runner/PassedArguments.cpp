#include "runner/PassedArguments.h"

#include <algorithm>
#include <cstring>

#include "runner/Commands.h"

namespace {

constexpr size_t kPlaceholderLength = sizeof(ArgumentsPlaceholder) - 1;
static_assert(kPlaceholderLength == 3, "the placeholder is the word <*>");

bool IsArgumentBlank(char c) { return c == ' ' || c == '\t'; }

// Letters, digits and the signs that cmd.exe gives no meaning to in an argument.
bool PlainForBatch(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("#$*+-./:?@\\_~", c) != nullptr;
}

// text in quotes, the backslashes before each '"' and at the end doubled, each '"' escaped.
std::string InQuotes(const std::string &text) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + '"';
}

std::string Printed(char c) {
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Format("control character %02X", c & 0xFF);
  return Format("'%c'", c);
}

}  // namespace

std::vector<std::string> SplitArguments(const std::string &text) {
  std::vector<std::string> arguments;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && IsArgumentBlank(text[at])) ++at;
    if (at == text.size()) break;
    std::string argument;
    // quotes: 0 outside quoting; inside, the quotes of the run so far, the opening one counted.
    int quotes = 0;
    size_t backslashes = 0;
    while (at < text.size() && !(quotes == 0 && IsArgumentBlank(text[at]))) {
      const char c = text[at++];
      if (c == '\\') {
        argument += c;
        ++backslashes;
        continue;
      }
      if (c != '"') {
        argument += c;
        backslashes = 0;
        continue;
      }
      argument.resize(argument.size() - backslashes / 2);
      if (backslashes % 2 == 1) {
        argument.back() = '"';  // the odd backslash escaped it
      } else {
        ++quotes;
      }
      backslashes = 0;
      for (; at < text.size() && text[at] == '"'; ++at) {
        if (++quotes == 3) {
          argument += '"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

std::string QuoteArgument(const std::string &argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  return InQuotes(argument);
}

char BatchUnsafeCharacter(const std::string &argument) {
  for (const char c : argument) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '%' || c == '!' || u < 0x20 || u == 0x7F) return c;
  }
  return '\0';
}

std::string QuoteBatchArgument(const std::string &argument) {
  bool plain = !argument.empty() && argument.back() != '\\';
  for (const char c : argument) plain = plain && PlainForBatch(c);
  return plain ? argument : InQuotes(argument);
}

size_t FindPlaceholder(const std::string &command, size_t from) {
  for (size_t at = command.find(ArgumentsPlaceholder, from); at != std::string::npos;
       at = command.find(ArgumentsPlaceholder, at + 1)) {
    const size_t end = at + kPlaceholderLength;
    if (at > 0 && command[at - 1] == ' ' && (end == command.size() || command[end] == ' ')) return at;
  }
  return std::string::npos;
}

std::string PlaceholderFault(const std::string &command) {
  const size_t programEnd = command.find(' ');
  size_t words = 0;
  for (size_t at = command.find(ArgumentsPlaceholder); at != std::string::npos;
       at = command.find(ArgumentsPlaceholder, at + 1)) {
    if (programEnd == std::string::npos || at < programEnd)
      return std::string(ArgumentsPlaceholder) +
             " is in the program's name; it takes the launcher's arguments as a word of its own after the program";
    if (FindPlaceholder(command, at) != at)
      return std::string(ArgumentsPlaceholder) +
             " is part of a longer word; it stands alone between blanks (setup.exe /Q " + ArgumentsPlaceholder + ")";
    ++words;
  }
  if (words > 1)
    return std::string(ArgumentsPlaceholder) + " is given more than once; the command takes the arguments once";
  return std::string();
}

std::string CommandLineTakingArguments(const std::string &commandLine, const std::vector<std::string> &arguments) {
  if (arguments.empty()) return commandLine;
  std::string line = commandLine;
  bool placed = false;
  std::string rest = line;
  for (std::string command = NextCommand(rest); !command.empty(); command = NextCommand(rest))
    placed = placed || FindPlaceholder(command) != std::string::npos;
  // NextCommand's first command: the text before the first '|', unless it is empty.
  if (!placed && !line.empty() && line[0] != '|')
    line.insert(std::min(line.find('|'), line.size()), std::string(" ") + ArgumentsPlaceholder);

  rest = line;
  for (std::string command = NextCommand(rest); !command.empty(); command = NextCommand(rest)) {
    if (!IsBatchCommand(command) || FindPlaceholder(command) == std::string::npos) continue;
    for (const std::string &argument : arguments)
      if (const char c = BatchUnsafeCharacter(argument))
        throw EArgumentError("Cannot pass the argument \"" + argument + "\" to " +
                             command.substr(0, command.find(' ')) + ": cmd.exe, which runs it, would act on its " +
                             Printed(c) + " (a batch command takes no '\"', '%', '!' or control characters)");
  }
  return line;
}

std::string CommandWithArguments(const std::string &command, const std::vector<std::string> &arguments) {
  const bool batch = IsBatchCommand(command);
  std::string text;
  for (const std::string &argument : arguments)
    text += (text.empty() ? "" : " ") + (batch ? QuoteBatchArgument(argument) : QuoteArgument(argument));
  std::string result = command;
  for (size_t at = FindPlaceholder(result); at != std::string::npos; at = FindPlaceholder(result, at + text.size())) {
    if (arguments.empty()) {
      result.erase(at - 1, kPlaceholderLength + 1);
      at -= 1;
    } else {
      result.replace(at, kPlaceholderLength, text);
    }
  }
  return result;
}
