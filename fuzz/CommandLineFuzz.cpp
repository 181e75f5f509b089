// The launcher's command-line and manifest readers on arbitrary bytes.
//
// StrToInt is judged by a plain reference of the integer forms (strtoll/strtoul over
// the cases they accept); ParamList, the switch parser, the file-name check and
// ReadManifest by invariants: no argument longer than its limit or holding an unquoted
// separator, no name let through that leaves its folder, no manifest line holding CR,
// every entry read before the first empty line; the arguments after "--" quoted back
// and split again are the same arguments.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "runner/package/Manifest.h"
#include "runner/PassedArguments.h"
#include "runner/Switches.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The integer forms, written independently: true and value when text is valid.
bool ReferenceInt(const std::string &text, int32_t &value) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  std::string rest = text.substr(i);
  size_t prefix = 0;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')
    prefix = 1;
  else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
    prefix = 2;
  if (prefix > 0) {
    const std::string digits = rest.substr(prefix);
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits)
      if (!IsHex(c)) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16)));
    return true;
  }
  size_t start = (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
  if (start == rest.size()) return false;
  for (size_t k = start; k < rest.size(); ++k)
    if (rest[k] < '0' || rest[k] > '9') return false;
  errno = 0;
  const long long parsed = std::strtoll(rest.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);

  // StrToInt against the reference (texts without NUL: the command line cannot hold one).
  const std::string text = bytes.substr(0, bytes.find('\0'));
  int32_t expected = 0;
  const bool valid = ReferenceInt(text, expected);
  try {
    const int32_t got = StrToInt(text);
    if (!valid || got != expected) std::abort();
  } catch (const EConvertError &e) {
    if (valid || e.Message() != "'" + text + "' is not a valid integer value") std::abort();
  }

  const std::vector<std::string> params = ParamList(text.c_str());
  for (const std::string &param : params) {
    if (param.size() > MaxParamLength) std::abort();
  }
  // The switch parser refuses or accepts, never fails; a line it takes asks for nothing
  // empty. A switch of another style is one of the arguments and no number.
  if (IsSwitchForm(params)) {
    const TSwitches switches = ParseSwitches(params);
    // /L goes with /S, /P or /X; /P and /S never together.
    if (switches.Error.empty() && !switches.Run.LogFile.empty() && !switches.Run.Silent && !switches.Run.Passive &&
        switches.Run.ExtractDir.empty())
      std::abort();
    if (switches.Error.empty() && switches.Run.Silent && switches.Run.Passive) std::abort();
  } else if (const std::string *wrong = WrongStyleSwitch(params)) {
    if (wrong < params.data() || wrong >= params.data() + params.size()) std::abort();
    bool number = true;
    try {
      StrToInt(*wrong);
    } catch (const EConvertError &) {
      number = false;
    }
    if (number || ((*wrong)[0] != '-' && (*wrong)[0] != '/')) std::abort();
  }

  // The arguments after "--": quoted back (for a program, and for cmd.exe where it
  // takes them) and split again, each comes back whole; their text never gets substituted.
  const std::vector<std::string> passed = SplitArguments(text);
  std::string quoted, batchQuoted;
  bool batchSafe = true;
  for (const std::string &argument : passed) {
    quoted += (quoted.empty() ? "" : " ") + QuoteArgument(argument);
    batchSafe = batchSafe && BatchUnsafeCharacter(argument) == '\0';
    if (batchSafe) batchQuoted += (batchQuoted.empty() ? "" : " ") + QuoteBatchArgument(argument);
  }
  if (SplitArguments(quoted) != passed) std::abort();
  if (batchSafe && SplitArguments(batchQuoted) != passed) std::abort();
  if (CommandWithArguments("setup.exe <*>", passed) != (passed.empty() ? "setup.exe" : "setup.exe " + quoted))
    std::abort();

  // A file name the launcher writes stays in its folder: no separator, no "." or "..",
  // no ':' (drive or stream), no device.
  if (FileNameFault(text) == TFileNameFault::None &&
      (text.find_first_of("/\\:") != std::string::npos || text == "." || text == ".." || IsDeviceName(text)))
    std::abort();

  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  std::string commandLine;
  TEntryList entries;
  int32_t added = 0;
  ReadManifest(stream, commandLine, entries, [&](const std::string &name) {
    ++added;
    if (name != entries.Names(entries.Count() - 1)) std::abort();
  });
  if (added != entries.Count() || commandLine.find('\r') != std::string::npos) std::abort();
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const std::string &line = entries.Strings(i);
    if (line.empty() || line.find('\r') != std::string::npos) std::abort();
    // The file name for an entry's own name comes from the first entry of that name.
    const std::string name = entries.Names(i);
    if (line.find('=') != std::string::npos) {
      const std::string value = entries.Values(name);
      int32_t first = 0;
      while (!SameTextAscii(entries.Names(first), name) || entries.Strings(first).find('=') == std::string::npos)
        ++first;
      if (value != entries.Strings(first).substr(entries.Strings(first).find('=') + 1)) std::abort();
    }
  }
  return 0;
}
