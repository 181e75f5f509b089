// Helpers of the launcher's end-to-end tests, which run under wine64 (or Windows):
// scratch folders, processes, launchers built with vestrelpack, a parent window that
// records the progress messages, and the message boxes that the launcher shows.
//
// Not for: anything the launcher itself links. Paths are Windows paths; host (Linux)
// paths given to the build become Z:\... through WinPath. Every wait has a time-out so a
// hung launcher fails its test instead of stalling the run.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Z:\... for an absolute host path under wine; a Windows path comes back unchanged.
std::string WinPath(const std::string &path);

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);
bool DirExists(const std::string &path);
// The names in dir (without "." and ".."), sorted.
std::vector<std::string> ListDir(const std::string &dir);
// The same in UTF-8, for names that the ANSI code page cannot hold.
std::vector<std::string> ListDirUtf8(const std::string &dir);
// Deletes dir and everything below it, whatever the names below; missing is fine.
void RemoveTree(const std::string &dir);
// A fresh, empty folder for one test: <scratch root>\<name>, emptied first.
std::string ScratchDir(const std::string &name);

// The current environment with some variables replaced (e.g. TMP and TEMP), as the
// block CreateProcessA takes.
std::string EnvironmentWith(const std::map<std::string, std::string> &overrides);

struct TProcessResult {
  DWORD exitCode = 0;
  bool timedOut = false;  // the process was killed after the time-out
};

// Files that a started program gets as its standard output and error (created or
// emptied); without them it gets no standard handles, as when Explorer starts it.
struct TStdFiles {
  std::string out, err;
};

// Starts commandLine (UTF-8) and waits, pumping this thread's messages and calling onTick now
// and then (with the process id) while it runs.
TProcessResult RunProcess(const std::string &commandLine, const std::string &environment = {}, DWORD timeoutMs = 60000,
                          const std::function<void(DWORD processId)> &onTick = {}, const TStdFiles *stdFiles = nullptr);

// The launcher stub under test: VESTREL_E2E_STUB from the environment (a host or a
// Windows path), else the stub of this build tree.
std::string StubUnderTest();

// One payload of a test launcher: compressed by vestrelpack (file contents) or stored
// as it stands (raw bytes, for malformed streams).
struct TPayload {
  std::string name;
  std::string bytes;
  bool raw = false;
};

// Builds a launcher from the stub: HEADER = header (omitted when hasHeader is false)
// and the payloads, through `vestrelpack build --header ... --payload/--raw ...`, with
// options added as they stand (branding, manifest; quote what holds blanks).
// Returns the launcher's path (in workDir); fails the current test when the build fails.
std::string BuildLauncher(const std::string &workDir, const std::string &header, const std::vector<TPayload> &payloads,
                          bool hasHeader = true, const std::string &options = {});

// The bytes of an RT_RCDATA resource of a built launcher (to see what it carries).
std::string LauncherResource(const std::string &launcher, const std::string &name);
// Takes RT_RCDATA resource name (up to 255 characters) out of reach of a built launcher
// by renaming it in the resource directory; false when its name is not found once.
bool RemoveLauncherResource(const std::string &launcher, const std::string &name);
// Writes a built launcher's check value anew over its resources as they stand now, as
// whoever changes a launcher on purpose can: the later checks of a hostile file are then
// what meets it. False when it carries none.
bool ResealLauncher(const std::string &launcher);

// The visible message box of processId, or nullptr: a dialog with the box's text control
// (0xFFFF); the splash dialog, whose pictures have that id too, is the one with the
// progress bar.
HWND FindMessageBox(DWORD processId);

// A window's class name.
std::string ClassOf(HWND window);
// The top-level dialogs (class #32770) of process pid, shown or not.
std::vector<HWND> DialogsOf(DWORD pid);

// A window of this thread that records every message in [first, last] with its wParam.
class TParentWindow {
public:
  TParentWindow(UINT first, UINT last);
  ~TParentWindow();
  HWND Handle() const { return window_; }
  const std::vector<std::pair<UINT, uint32_t>> &Messages() const { return messages_; }
  void Clear() { messages_.clear(); }

private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  UINT first_, last_;
  std::vector<std::pair<UINT, uint32_t>> messages_;
};

// A top-level window of processId whose class is className ("#32770" for message boxes)
// and, when given, whose title is title; nullptr when there is none.
HWND FindProcessWindow(DWORD processId, const char *className, const char *title = nullptr);
std::string WindowText(HWND window);
// The visible top-level windows of every process, now.
std::vector<HWND> VisibleTopLevelWindows();
// "class 'title' (process N)", to name a window in a failure message.
std::string DescribeWindow(HWND window);
// The text of a message box (its static control 0xFFFF).
std::string MessageBoxText(HWND box);
// Presses the box's OK button.
void PressOk(HWND box);

}  // namespace e2e
