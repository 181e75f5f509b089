// exitcode.exe: runs a Windows program and prints its whole exit code.
//
//   exitcode.exe PROGRAM [ARGS...]
// A Unix exit status holds 8 bits, so under Wine a setup's 1603 ("failed") arrives as
// 67 and 3010 ("reboot required") as 194; this parent takes the code from
// GetExitCodeProcess instead. It starts the rest of its own command line as it stands
// (quotes and blanks kept), with its standard handles, waits, prints one line
// "NAME.exe: exit code N" on standard error and ends with the same code. A program that
// cannot be started: the reason, and exit code 1603 (as a launcher that could not start
// its setup ends).
// Not for: the launcher (it stays a program of its own; scripts/wine.sh puts this before it).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line after the program's own name and the blanks after it.
const wchar_t *ArgumentsOf(const wchar_t *line) {
  if (*line == L'"') {
    for (++line; *line != L'\0' && *line != L'"'; ++line) {
    }
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// The program's file name, without its folder: the first argument, unquoted.
std::wstring ProgramOf(const wchar_t *arguments) {
  const bool quoted = *arguments == L'"';
  const wchar_t *start = arguments + quoted, *end = start;
  for (; *end != L'\0' && (quoted ? *end != L'"' : *end != L' ' && *end != L'\t'); ++end)
    if (*end == L'\\' || *end == L'/') start = end + 1;
  return std::wstring(start, end);
}

constexpr DWORD kCannotStart = 1603;

}  // namespace

int wmain() {
  const std::wstring arguments = ArgumentsOf(GetCommandLineW());
  if (arguments.empty()) {
    std::fputs("usage: exitcode.exe PROGRAM [ARGS...]: runs PROGRAM and prints its whole exit code\n", stderr);
    return 2;
  }
  // The child gets this program's redirected standard handles (files, pipes), so that its
  // own output lands there too. With none redirected nothing is inherited: Wine refuses
  // to start a program that inherits handles from one attached to a terminal (error 87).
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  const DWORD stdIds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE *stdSlots[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  for (int i = 0; i < 3; ++i) {
    const HANDLE handle = GetStdHandle(stdIds[i]);
    DWORD mode;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode)) continue;
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    *stdSlots[i] = handle;
    startup.dwFlags = STARTF_USESTDHANDLES;
  }
  std::wstring line = arguments;  // CreateProcessW may write into it
  PROCESS_INFORMATION process = {};
  const std::wstring program = ProgramOf(arguments.c_str());
  const BOOL inherit = startup.dwFlags != 0;
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"%ls: cannot be started (error %lu)\n", program.c_str(), GetLastError());
    return kCannotStart;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // Negative codes (-1 of a failed child-mode run, crash codes) also in hexadecimal.
  if (static_cast<LONG>(code) < 0)
    std::fwprintf(stderr, L"%ls: exit code %ld (0x%08lX)\n", program.c_str(), static_cast<LONG>(code), code);
  else
    std::fwprintf(stderr, L"%ls: exit code %lu\n", program.c_str(), code);
  std::fflush(stderr);
  return static_cast<int>(code);
}
