// The /L log: emptied when it exists, never written through a link planted at its path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "runner/RunLog.h"
#include "rtl/Win32Classes.h"

namespace {

// Runs the log against real files in the current folder. Put lays down a file, TRunLog opens the
// same path, and Contents reads back what is on the disk, giving "(none)" when the file cannot be
// opened. The earlier text is longer than the new line, so whatever was not emptied would show.
std::string Contents(const char *path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  char buffer[256];
  DWORD read = 0;
  ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  return std::string(buffer, read);
}

void Put(const char *path, const std::string &text) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

TEST(RunLog, AnEarlierLogIsEmptiedAndALinkIsNeverFollowed) {
  Put("runlog-old.log", "an earlier run's long log\r\n");
  {
    TRunLog log;
    log.Open("runlog-old.log");
    log.Line("new");
  }
  EXPECT_EQ(Contents("runlog-old.log"), "new\r\n");

  Put("runlog-target.txt", "not the log's");
  // A link left by an earlier run would make the create below fail.
  DeleteFileA("runlog-link.log");
  // The last condition is needed because INVALID_FILE_ATTRIBUTES has all bits set and so passes
  // the reparse point test.
  if (!CreateSymbolicLinkA("runlog-link.log", "runlog-target.txt", 0) ||
      !(GetFileAttributesA("runlog-link.log") & FILE_ATTRIBUTE_REPARSE_POINT) ||
      GetFileAttributesA("runlog-link.log") == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system makes no symbolic links here (Wine keeps none)";
  TRunLog log;
  EXPECT_THROW(log.Open("runlog-link.log"), EFCreateError);
  EXPECT_EQ(Contents("runlog-target.txt"), "not the log's");
}

}  // namespace
