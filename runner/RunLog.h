// Where a run started with switches reports, besides its exit code: the plain-text log
// of /L:FILE, and the standard streams that the caller may have handed the launcher.
//
// Not for: splash or child mode, which report only as they always did.
// TRunLog writes every line through at once (CR LF ends), so that the file shows how
// far a run came even when it was killed; others may read it meanwhile. Failing writes
// are ignored: a full disk must not turn a good run into a failed one.
#pragma once

#include <windows.h>

#include <string>

class TRunLog {
public:
  TRunLog() = default;
  ~TRunLog();
  TRunLog(const TRunLog &) = delete;
  TRunLog &operator=(const TRunLog &) = delete;

  // Creates path (UTF-8), or empties it; raises EFCreateError "Cannot create log file %s: %s" (UTF-8),
  // also for a link at path (a reparse point, or a Unix link under Wine), which is never
  // followed or opened for writing. Links to the folder that holds it are followed.
  void Open(const std::string &path);
  // Appends text (bytes as given) and a line end; does nothing while no file is open.
  void Line(const std::string &text);

private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Writes text to the launcher's standard output or error (STD_OUTPUT_HANDLE,
// STD_ERROR_HANDLE); false when it has none there or the write fails, so that the
// caller can show a message box instead.
bool WriteStdHandle(DWORD which, const std::string &text);
