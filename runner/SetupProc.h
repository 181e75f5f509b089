// The worker of a run: TSetupThread makes the temporary directory, expands every
// payload that the manifest lists, reports progress, runs the setup commands one after
// another and cleans up, all on its own thread in one pass of Execute.
//
// Not for: any window of its own. It reaches windows only through NotifyWnd: progress
// messages sent synchronously, and in splash mode hiding it, owning the error box and
// a final posted WM_CLOSE.
// Contract: constructing it starts the thread (after NotifyWnd, Splash and DoneSize are
// set); a thread that cannot be created raises EThread from the constructor, and then
// no worker exists. Execute lets no error escape: splash mode shows it in a box owned
// by NotifyWnd, child mode sets ExitCode to -1. Delete the object after its thread has
// ended (the destructor would wait anyway).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "rtl/Win32Classes.h"

// Compressed bytes of every listed payload, and the progress so far; only the worker
// writes them once it runs.
extern int32_t TotalSize;
extern int32_t DoneSize;
// The process exit code: 0, or -1 after a child-mode failure. Read it only after the
// worker's thread has ended.
extern int32_t ExitCode;

// Longest temporary directory path (without its trailing backslash) a run accepts, in
// UTF-16 characters.
constexpr size_t MaxTempDirLength = 255;

class TSetupThread final : public TThread {
public:
  TSetupThread(HWND notifyWnd, bool splash, int32_t startPos);
  ~TSetupThread() override { WaitFor(false); }

  HWND NotifyWnd;
  bool Splash;

protected:
  void Execute() override;

private:
  void ExtractResource(const std::string &name, const std::string &target);
  void RunCommands(const std::string &tempDir, std::string commandLine,
                   const std::string &lastTarget);
};

// Paths here and in the worker are UTF-8 and reach the system through its W functions
// (TWideText), so that a temporary folder outside the ANSI code page works; the
// manifest's names and commands are converted from that code page, and the paths in
// messages back to it.

// Makes a fresh directory named like a temporary file with the prefix "QX_" in the
// user's temporary folder and returns its full path, without a trailing backslash.
// When the system cannot name one, the path returned names nothing that can be
// created, so that the first payload fails with "Cannot create file %s".
std::string CreateTempDir();

// Deletes every file directly in tempDir (which ends in a backslash), then tries to
// remove the directory. While another process holds a file or the directory itself
// (sharing or lock violation, access denied), it tries again every
// CleanUpRetryStepMs for up to CleanUpRetryMs; what is still held then (an open file,
// a subdirectory, which ends the tries at once) stays, and then so does the directory.
void CleanUpTempDir(const std::string &tempDir);
constexpr DWORD CleanUpRetryMs = 2000;
constexpr DWORD CleanUpRetryStepMs = 50;
