// vestrel-parent.exe: a sample parent program that runs a launcher in child mode and
// draws its progress as a bar in the terminal.
//
//   vestrel-parent.exe LAUNCHER.exe [START]
// It reads the launcher's manifest and payload sizes first (the total the progress
// counts toward), starts the launcher with the handle of its own window and START
// (default 0), and handles SN_PROGRESSPOS while it waits: positions count compressed
// bytes from START on, and the closing message carries twice the last position. It
// then prints the exit code and whether the launcher left a QX_ directory behind in
// the temporary folder. Exit code: the launcher's.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <set>
#include <string>

#include "rtl/Classes.h"
#include "runner/package/Manifest.h"
#include "runner/NotifyMsg.h"

namespace {

int32_t g_start = 0;
int64_t g_total = 0;
int32_t g_last = 0;
bool g_any = false;

int g_messages = 0;

bool Terminal() {
  static const bool terminal = _isatty(_fileno(stdout)) != 0;
  return terminal;
}
int g_drawn = -1;

// Redraws the bar in place, only when it grows, so that a log of the output stays short.
void DrawBar(int64_t done) {
  const int width = 40;
  ++g_messages;
  const int64_t shown = g_total > 0 ? std::min<int64_t>(done, g_total) : 0;
  const int filled = g_total > 0 ? static_cast<int>(shown * width / g_total) : width;
  if (filled == g_drawn) return;
  g_drawn = filled;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(width, '.');
  // In place on a terminal; one line per step when the output goes to a file or pipe.
  std::printf("%s  [%s] %3d%%  %lld of %lld compressed bytes%s", Terminal() ? "\r" : "", bar.c_str(),
              g_total > 0 ? static_cast<int>(shown * 100 / g_total) : 100, static_cast<long long>(done),
              static_cast<long long>(g_total), Terminal() ? "" : "\n");
  std::fflush(stdout);
}

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == SN_PROGRESSPOS) {
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    // The closing message: twice the last position (twice START when nothing came).
    const int32_t last = g_any ? g_last : g_start;
    if (value == static_cast<int32_t>(2u * static_cast<uint32_t>(last))) {
      g_drawn = -1;
      DrawBar(g_total);
      std::printf(
          "%s  all payloads expanded: %d position messages, then the closing one with %d;"
          " the setup commands run now\n",
          Terminal() ? "\n" : "", g_messages - 1, value);
    } else {
      g_last = value;
      g_any = true;
      DrawBar(static_cast<int64_t>(value) - g_start);
    }
    std::fflush(stdout);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Sum of the stored sizes of every payload the launcher's manifest lists, as the
// launcher counts them.
int64_t PayloadTotal(const std::string &launcher) {
  HMODULE module = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 0;
  int64_t total = 0;
  HRSRC header = FindResourceA(module, "HEADER", MAKEINTRESOURCEA(10));
  if (header != nullptr) {
    TCustomMemoryStream stream(LockResource(LoadResource(module, header)), SizeofResource(module, header));
    std::string commandLine;
    TEntryList entries(SameTextUserLocale);
    ReadManifest(stream, commandLine, entries, [&](const std::string &name) {
      HRSRC payload = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10));
      if (payload != nullptr) total += SizeofResource(module, payload);
    });
    std::printf("  manifest: %d entries, commands: %s\n", entries.Count(), commandLine.c_str());
  }
  FreeLibrary(module);
  return total;
}

std::set<std::string> TempDirs() {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  std::set<std::string> dirs;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(folder) + "QX_*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return dirs;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) dirs.insert(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return dirs;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vestrel-parent LAUNCHER.exe [START]\n");
    return 2;
  }
  const std::string launcher = argv[1];
  g_start = argc > 2 ? std::atoi(argv[2]) : 0;
  g_total = PayloadTotal(launcher);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ParentProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "VestrelSampleParent";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("VestrelSampleParent", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  const int32_t handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(window));

  const std::set<std::string> before = TempDirs();
  std::string command = "\"" + launcher + "\" " + std::to_string(handle) + " " + std::to_string(g_start);
  std::printf("  starting %s\n", command.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", launcher.c_str(), GetLastError());
    return 1;
  }
  // The launcher sends its progress synchronously: keep answering until it has ended.
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  std::printf("  launcher exit code: %d\n", static_cast<int>(exitCode));
  std::set<std::string> left;
  for (const std::string &dir : TempDirs())
    if (!before.count(dir)) left.insert(dir);
  if (left.empty()) {
    std::printf("  its temporary directory is gone\n");
  } else {
    for (const std::string &dir : left) std::printf("  left behind: %s\n", dir.c_str());
  }
  DestroyWindow(window);
  return static_cast<int>(exitCode);
}
