// The worker of a run: TSetupThread makes the temporary directory, expands every
// payload that the manifest lists, reports progress, runs the setup commands one after
// another and cleans up, all on its own thread in one pass of Execute.
//
// Not for: any window of its own. It reaches windows only through NotifyWnd: progress
// messages sent synchronously, and in splash mode hiding it, owning the error box and
// a final posted WM_CLOSE.
// Contract: constructing it starts the thread (after NotifyWnd, Splash, Options and
// DoneSize are set); a thread that cannot be created raises EThread from the
// constructor, and then no worker exists. Execute lets no error escape: splash mode
// shows it in a box owned by NotifyWnd (not with /P), child mode sets ExitCode to -1, a run started
// with switches sets ExitLaunchFailed (TRunOptions). Delete the object after its thread
// has ended (the destructor would wait anyway).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/Win32Classes.h"
#include "runner/CommandWait.h"
#include "runner/package/PackageForm.h"
#include "runner/RunLog.h"
#include "runner/TargetFolder.h"
#include "runner/Switches.h"

// Compressed bytes of every listed payload, and the progress so far; only the worker
// writes them once it runs.
extern int32_t TotalSize;
extern int32_t DoneSize;
// The process exit code: 0, or -1 after a child-mode failure; in a run started with
// switches the commands' outcome (runner/ExitCodes.h), or ExitLaunchFailed.
// Read it only after the worker's thread has ended.
extern int32_t ExitCode;

// What a run of a tree package made below its folder, relative to it, in the order made:
// the files in subfolders and the folders, so that clean-up removes those and no others.
struct TMadeTree {
  std::vector<std::string> Files, Folders;
};

// Longest temporary directory path (without its trailing backslash) a run accepts, in
// UTF-16 characters.
constexpr size_t MaxTempDirLength = 255;

class TSetupThread final : public TThread {
public:
  TSetupThread(HWND notifyWnd, bool splash, int32_t startPos, const TRunOptions &options = TRunOptions());
  ~TSetupThread() override { WaitFor(false); }

  HWND NotifyWnd;
  bool Splash;
  const TRunOptions Options;

protected:
  void Execute() override;

private:
  // Makes the folders above path below the target folder (and path itself when it ends
  // in a backslash).
  void MakeFolders(const std::string &path);
  // The package reader's target: the folders and files of the run below its folder.
  class TExtraction;
  // DoneSize := start + position, sent to the notify window (with the range in splash mode).
  void ReportProgress(int32_t start, int64_t position);
  // Runs the commands one after another, each to its end; with switches, none after the
  // first whose code is no success. Returns the run's code (runner/ExitCodes.h).
  int32_t RunCommands(const std::string &tempDir, std::string commandLine, const std::string &lastTarget);
  // Starts one command from tempDir; returns its process handle (to wait on and close).
  HANDLE StartCommand(const std::string &tempDir, const std::string &command, const std::string &lastTarget);
  // Until the command has ended: its process, and with the form's wait=job every process
  // it started (CommandWait); the log says when those are waited for.
  void WaitForCommand(HANDLE process);
  void ReportFailure(const std::string &message);
  // Closes the handles that keep the temporary folder in place (before clean-up).
  void ReleaseTempDir();
  // A line of the /L log from UTF-8 text, and text for the standard streams: UTF-8 in a
  // package of UTF-8 names, the ANSI code page otherwise.
  void Say(const std::string &text) { Log.Line(OutText(text)); }
  std::string OutText(const std::string &text) const { return Form.Utf8Names ? text : AnsiFromUtf8(text); }

  TPackageForm Form;  // read from the launcher's own resources as the run starts
  TMadeTree Made;
  TRunLog Log;
  HANDLE HeldTempDir = INVALID_HANDLE_VALUE;
  TCommandWait CommandWait;  // the job of the command that runs, with wait=job
  // The packed files named like a system program (SystemProgramFile): a command naming
  // one starts it, as always, and not the system's program.
  std::vector<std::string> PackedSystemNames;
  // Every file and folder of the run is written through it, below the target folder.
  std::unique_ptr<TTargetFolder> Target;
};

// The form the tool wrote beside the launcher's manifest; the default form when there is
// none. Raises EPackageForm for a form this launcher cannot read.
TPackageForm ReadOwnForm();

// Starts program with arguments from directory through the shell's elevation prompt
// (the "runas" verb), shown with showCommand; returns its process handle, or raises
// ESetupError with the start-failure message (the user may decline).
HANDLE StartElevated(const std::string &program, const std::string &arguments, const std::string &directory,
                     int showCommand, const std::string &lastTarget);

// Makes dir (UTF-8) and every missing folder above it; returns its full path followed
// by a backslash, in UTF-8. Refuses a dir that exists and is not a directory. A link or
// junction at dir or above it is followed: whoever starts the launcher chose that path.
// What lies below dir is written only through TTargetFolder, which follows none.
std::string MakeExtractDir(const std::string &dir);

// Texts here and in the worker are UTF-8 and reach the system through its W functions,
// so that a temporary folder or a name outside the ANSI code page works: a manifest in
// that code page is converted as it is read, and messages go out in it again (the log
// and standard error of a package of UTF-8 names stay UTF-8).

// path (UTF-8, full) for a W function, with \\?\ before it when it passes what the
// functions take without (MAX_PATH less room for a file name in a folder's).
TWideText LongPath(const std::string &path);

// The folder a run's private folder is made in. The one place of that choice: the
// user's temporary folder, or, when the vendor chose a run folder (the form's RunFolder)
// and the launcher runs elevated, %ProgramData%\RunFolder, where execution policies
// (AppLocker, WDAC, Smart App Control) that forbid programs in the user's temporary
// folder let an administrator's programs run.
struct TTempDirParent {
  std::string Folder;      // full path, UTF-8, a backslash at its end
  bool RunFolder = false;  // made when missing; refused when it is a link or no plain folder
};
TTempDirParent TempDirParent(const std::string &runFolder, bool elevated);
// The launcher's token is elevated (TokenElevation); false where it cannot be asked.
bool RunsElevated();

// Makes a fresh directory named like a temporary file with the prefix "QX_" (QX_, eight
// hexadecimal digits from the system's cryptographic generator, .tmp) in parent (the
// user's temporary folder without one), in one create that must succeed and with the DACL of
// PrivateFolderSddl, and returns its full path, without a trailing backslash. A
// name that exists is never reused: another is drawn, a bounded number of times. When
// no directory can be made, the path returned names nothing that can be created, so
// that the first payload fails with "Cannot create file %s". With held, the directory
// is opened and kept open without delete sharing (*held, INVALID_HANDLE_VALUE when it
// could not be opened); one that is no plain directory raises ESetupError. A run folder
// parent is made when missing (with that DACL) and held, without delete sharing, while
// the directory is made in it; one that cannot be made or opened, a link (reparse point)
// or no directory raises ESetupError and nothing is made.
std::string CreateTempDir(HANDLE *held = nullptr, const TTempDirParent &parent = TempDirParent("", false));

// The temporary folder's DACL in SDDL, protected and inherited by all it holds: the
// user, and Administrators and SYSTEM (an elevated setup program may run as another
// administrator); when the launcher runs elevated, Administrators and SYSTEM only.
std::string PrivateFolderSddl();

// Deletes the files and removes the folders that made lists (deepest first) below
// tempDir (which ends in a backslash), and every file directly in it, then tries to
// remove the directory. While another process holds a file or the directory itself
// (sharing or lock violation, access denied), it tries again every
// CleanUpRetryStepMs for up to CleanUpRetryMs; what is still held then (an open file,
// a subdirectory, which ends the tries at once) stays, and then so does the directory.
void CleanUpTempDir(const std::string &tempDir, const TMadeTree &made = TMadeTree());
constexpr DWORD CleanUpRetryMs = 2000;
constexpr DWORD CleanUpRetryStepMs = 50;
