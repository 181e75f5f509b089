#include "runner/Switches.h"

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "runner/ExitCodes.h"
#include "runner/LauncherTexts.h"
#include "runner/PassedArguments.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// An empty first argument is harmless: index 0 then reads the terminating NUL.
bool IsSwitchForm(const std::vector<std::string> &params) { return !params.empty() && params[0][0] == '/'; }

const std::string *WrongStyleSwitch(const std::vector<std::string> &params) {
  for (const std::string &param : params) {
    if (param.size() < 2 || (param[0] != '-' && param[0] != '/')) continue;
    const char next = Upper(param[1]);
    if (!((next >= 'A' && next <= 'Z') || (param[0] == '-' && next == '-'))) continue;
    try {
      // "-5" was skipped above; a letter form counts as a switch only if this conversion fails.
      StrToInt(param);
    } catch (const EConvertError &) {
      return &param;
    }
  }
  return nullptr;
}

std::string NotASwitch(const std::string &param) { return "Not a switch: \"" + param + "\""; }

std::string RefusedLineLogFile(const std::vector<std::string> &params) {
  for (const std::string &param : params) {
    if (param == ArgumentsMark) break;
    if (param.size() > 3 && param[0] == '/' && Upper(param[1]) == 'L' && param[2] == ':') return param.substr(3);
  }
  return std::string();
}

TSwitches ParseSwitches(const std::vector<std::string> &params) {
  TSwitches s;
  s.Run.Switched = true;
  auto refuse = [&s](std::string why) {
    if (s.Error.empty()) s.Error = std::move(why);
  };
  for (const std::string &param : params) {
    const char key = param[0] == '/' && param.size() >= 2 ? Upper(param[1]) : '\0';
    const bool bare = param.size() == 2;
    if (key == 'S' && bare) {
      s.Run.Silent = true;
    } else if (key == 'P' && bare) {
      s.Run.Passive = true;
    } else if (key == '?' && bare) {
      s.Help = true;
    } else if ((key == 'X' || key == 'L') && (bare || param[2] == ':')) {
      std::string &value = key == 'X' ? s.Run.ExtractDir : s.Run.LogFile;
      if (!value.empty()) refuse(Format("/%c is given twice.", key));
      value = bare ? std::string() : param.substr(3);
      if (value.empty()) refuse(key == 'X' ? "/X needs a directory: /X:DIR" : "/L needs a file: /L:FILE");
    } else {
      refuse(param[0] == '/' ? "Unknown switch: " + param : NotASwitch(param));
    }
  }
  if (s.Run.Passive && s.Run.Silent) refuse("/P and /S exclude each other: give one of them.");
  if (!s.Run.LogFile.empty() && !s.Run.Silent && !s.Run.Passive && s.Run.ExtractDir.empty())
    refuse("/L goes with /S, /P or /X.");
  return s;
}

TSwitches ParseSwitchLine(const std::string &commandLine) {
  std::vector<size_t> ends;
  std::vector<std::string> params = ParamList(commandLine.c_str(), &ends);
  size_t mark = 0;
  while (mark < params.size() && params[mark] != ArgumentsMark) ++mark;
  if (mark == params.size()) return ParseSwitches(params);
  params.resize(mark);
  TSwitches s = ParseSwitches(params);
  // From the text itself: ParamList knows no escaped quote and cuts long arguments.
  s.Run.Arguments = SplitArguments(commandLine.substr(ends[mark]));
  if (s.Error.empty() && !s.Run.ExtractDir.empty())
    s.Error = "/X runs no command: nothing would take the arguments after --.";
  return s;
}

std::string SwitchHelpText(const std::string &programName) {
  return Format(SUsageText, programName.c_str(), static_cast<unsigned>(ExitRebootRequired),
                static_cast<unsigned>(ExitRebootInitiated), static_cast<int>(ExitLaunchFailed),
                static_cast<int>(ExitBadSwitch));
}
