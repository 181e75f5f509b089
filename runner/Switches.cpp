#include "runner/Switches.h"

#include "rtl/Exception.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of "/K:VALUE" when param is that switch (letter in either case), else false.
bool TakeValued(const std::string &param, char key, std::string &value) {
  if (param.size() < 3 || Upper(param[1]) != key || param[2] != ':') return false;
  value = param.substr(3);
  return true;
}

}  // namespace

bool IsSwitchForm(const std::vector<std::string> &params) { return !params.empty() && !params[0].empty() && params[0][0] == '/'; }

TSwitches ParseSwitches(const std::vector<std::string> &params) {
  TSwitches s;
  bool extract = false, log = false;
  auto refuse = [&s](const std::string &why) {
    if (s.Error.empty()) s.Error = why;
  };
  for (const std::string &param : params) {
    std::string value;
    const std::string upper = param.size() == 2 ? std::string{param[0], Upper(param[1])} : std::string();
    if (upper == "/S") {
      s.Silent = true;
    } else if (upper == "/?") {
      s.Help = true;
    } else if (TakeValued(param, 'X', value)) {
      if (extract) refuse("/X is given twice.");
      if (value.empty()) refuse("/X needs a directory: /X:DIR");
      extract = true;
      s.ExtractDir = value;
    } else if (TakeValued(param, 'L', value)) {
      if (log) refuse("/L is given twice.");
      if (value.empty()) refuse("/L needs a file: /L:FILE");
      log = true;
      s.LogFile = value;
    } else if (upper == "/X" || upper == "/L") {
      refuse(param + " needs a value: " + param + (upper == "/X" ? ":DIR" : ":FILE"));
    } else if (!param.empty() && param[0] == '/') {
      refuse("Unknown switch: " + param);
    } else {
      refuse("Not a switch: \"" + param + "\"");
    }
  }
  if (log && !s.Silent && !extract) refuse("/L goes with /S or /X.");
  return s;
}

std::string SwitchHelpText(const std::string &programName) {
  return "Usage: " + programName +
         " [/S] [/X:DIR] [/L:FILE]\r\n"
         "\r\n"
         "(none)\tShow the progress, run the setup and clean up.\r\n"
         "/S\tSilent: no window and no message.\r\n"
         "/X:DIR\tExtract the files into DIR and run nothing.\r\n"
         "/L:FILE\tLog what happens to FILE (with /S or /X).\r\n"
         "/?\tShow this help.\r\n"
         "\r\n" +
         Format("Exit codes: 0 done; a setup program's own code when it ended with one;\r\n"
                "%d setup could not be run; %d a wrong switch.\r\n",
                static_cast<int>(ExitLaunchFailed), static_cast<int>(ExitBadSwitch));
}
