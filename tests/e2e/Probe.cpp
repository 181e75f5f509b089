// probe.exe: a stand-in setup program for the launcher's end-to-end tests.
//
//   probe.exe LOG TAG [exit=N] [sleep=MS] [mkdir=NAME] [hold=FILE:MS] [tree] [dacl]
//             [late=MS] [breakaway]
// appends to LOG (a file outside the launcher's temporary directory):
//   start TAG / cwd <current directory> / cmd <its whole command line> /
//   files <names in the current directory> / console <window|no window> /
//   arg <each argument after TAG as CommandLineToArgvW gives it, UTF-8, a line each> /
//   [tree <every path below the current directory, UTF-8, '|' between them>] /
//   exit <N> / end TAG
// then exits with N. mkdir leaves a subdirectory (with a file in it) behind; hold keeps
// FILE open, with no sharing, in a child process that outlives this one by MS.
// `probe.exe --sleep MS` is that child: it only sleeps, holding what it inherited.
// dacl logs "dacl <the current directory's DACL in SDDL>". late starts a copy of itself
// (LOG.late.exe, so that nothing of it stays in the current directory) that outlives this
// one by MS, then appends "late TAG folder there|gone" (this one's current directory
// still there or not) to LOG and exits with 9: a bootstrapper's real setup. With
// breakaway it is started with CREATE_BREAKAWAY_FROM_JOB; "late TAG not started N" (the
// error) when that is refused.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "rtl/Win32Classes.h"
#include "tests/e2e/support/TreeListing.h"

namespace {

void Append(const std::string &log, const std::string &text) {
  HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string CurrentDir() {
  char dir[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, dir);
  return dir;
}

std::string Listing() {
  std::string names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names += (names.empty() ? "" : ",") + name;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

void Hold(const std::string &option) {
  const size_t colon = option.rfind(':');
  const std::string file = option.substr(0, colon);
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = "\"" + std::string(self) + "\" --sleep " + option.substr(colon + 1);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(handle);  // the child's inherited copy keeps the file open
}

// The late child: started by a probe that has ended by the time it writes.
void StartLate(const std::string &log, const std::string &tag, const std::string &ms, bool breakaway) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string copy = log + ".late.exe";
  CopyFileA(self, copy.c_str(), FALSE);
  std::string command = "\"" + copy + "\" --late " + ms + " \"" + log + "\" " + tag + " \"" + CurrentDir() + "\"";
  const std::string folder = log.substr(0, log.rfind('\\') + 1);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Detached: sharing this one's console would keep its console host, and with it this
  // one's current directory, alive.
  const DWORD flags = DETACHED_PROCESS | (breakaway ? CREATE_BREAKAWAY_FROM_JOB : 0);
  if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, flags, nullptr, folder.c_str(), &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    Append(log, "late " + tag + " not started " + std::to_string(GetLastError()) + "\n");
  }
}

std::string CurrentDirDacl() {
  std::vector<char> security(65536);
  DWORD needed = 0;
  char *sddl = nullptr;
  if (!GetFileSecurityA(".", DACL_SECURITY_INFORMATION, security.data(), static_cast<DWORD>(security.size()),
                        &needed) ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorA(security.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &sddl, nullptr))
    return "unreadable " + std::to_string(GetLastError());
  const std::string text = sddl;
  LocalFree(sddl);
  return text;
}

}  // namespace

int main() {
  const std::vector<std::string> params = ParamList(GetCommandLineA());
  if (params.size() >= 2 && params[0] == "--sleep") {
    Sleep(static_cast<DWORD>(StrToInt(params[1])));
    return 0;
  }
  if (params.size() >= 5 && params[0] == "--late") {
    Sleep(static_cast<DWORD>(StrToInt(params[1])));
    const DWORD folder = GetFileAttributesA(params[4].c_str());
    Append(params[2], "late " + params[3] + " folder " + (folder != INVALID_FILE_ATTRIBUTES ? "there" : "gone") + "\n");
    return 9;
  }
  if (params.size() < 2) return 100;
  const std::string &log = params[0];
  const std::string &tag = params[1];
  Append(log, "start " + tag + "\ncwd " + CurrentDir() + "\ncmd " + GetCommandLineA() + "\nfiles " + Listing() +
                  "\nconsole " + (GetConsoleWindow() != nullptr ? "window" : "no window") + "\n");
  // What a program of the C runtime would see: the launcher's arguments after "--" must arrive as given.
  int count = 0;
  LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 3; argv != nullptr && i < count; ++i) Append(log, "arg " + Utf8FromWide(argv[i]) + "\n");
  LocalFree(argv);
  int exitCode = 0;
  for (size_t i = 2; i < params.size(); ++i) {
    const std::string &option = params[i];
    const size_t eq = option.find('=');
    const std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (key == "exit") exitCode = StrToInt(value);
    if (key == "sleep") Sleep(static_cast<DWORD>(StrToInt(value)));
    if (key == "mkdir") {
      CreateDirectoryA(value.c_str(), nullptr);
      Append(value + "\\inside.txt", "left behind\n");
    }
    if (key == "hold") Hold(value);
    if (key == "late") {
      bool breakaway = false;
      for (const std::string &other : params) breakaway |= other == "breakaway";
      StartLate(log, tag, value, breakaway);
    }
    if (key == "dacl") Append(log, "dacl " + CurrentDirDacl() + "\n");
    if (key == "tree") {
      wchar_t cwd[MAX_PATH] = {};
      GetCurrentDirectoryW(MAX_PATH, cwd);
      std::string listing;
      for (const std::string &path : e2e::ListTree(Utf8FromWide(cwd))) listing += (listing.empty() ? "" : "|") + path;
      Append(log, "tree " + listing + "\n");
    }
  }
  Append(log, "exit " + std::to_string(exitCode) + "\nend " + tag + "\n");
  return exitCode;
}
