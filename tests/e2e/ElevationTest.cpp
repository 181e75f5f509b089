// The shell's elevation path of the worker, under Wine: a setup program that demands
// elevation makes CreateProcessA fail with ERROR_ELEVATION_REQUIRED only on Windows
// (Wine elevates it by itself), so the start through the shell is driven here directly
// with probe.exe: same working directory, the arguments as given, a process to wait on
// with its exit code, and a failed start reported like any other.
#include <gtest/gtest.h>

#include "runner/SetupProc.h"
#include "tests/e2e/support/E2E.h"

using namespace e2e;

namespace {

std::vector<std::string> LogValues(const std::string &log, const std::string &key) {
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
    if (log.compare(start, key.size() + 1, key + " ") == 0)
      values.push_back(log.substr(start + key.size() + 1, end - start - key.size() - 1));
  return values;
}

TEST(Elevation, StartsThroughTheShellInTheGivenFolderAndIsWaitedFor) {
  const std::string dir = ScratchDir("elevation");
  const std::string folder = dir + "\\setup dir";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string program = folder + "\\probe.exe";
  ASSERT_TRUE(CopyFileA(WinPath(VESTREL_PROBE_EXE).c_str(), program.c_str(), FALSE));
  const std::string log = dir + "\\probe.log";

  HANDLE process = StartElevated(program, log + " e exit=9 sleep=200", folder + "\\", SW_SHOWNORMAL, "");
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  EXPECT_EQ(code, 9u) << "the handle is the program's own process";
  const std::string text = ReadFileBytes(log);
  EXPECT_EQ(LogValues(text, "cwd"), (std::vector<std::string>{folder}));
  EXPECT_EQ(LogValues(text, "cmd"), (std::vector<std::string>{"\"" + program + "\" " + log + " e exit=9 sleep=200"}));
  EXPECT_EQ(LogValues(text, "end"), (std::vector<std::string>{"e"})) << "ended before the wait returned";

  try {
    StartElevated(folder + "\\missing.exe", "", folder + "\\", SW_SHOWNORMAL, "");
    ADD_FAILURE() << "a missing program started";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message().rfind("Cannot run setup of Vestrel\r\n", 0), 0u) << e.Message();
    EXPECT_EQ(e.Message().substr(e.Message().size() - 4), " (2)") << e.Message();
  }
}

// A command started through the shell runs already when the worker gets its handle: the
// job takes it where the system lets it (Wine does), and then what it starts later is
// waited for too. The probe sleeps before it starts its child, so the child comes after.
TEST(Elevation, AShellStartedProcessJoinsTheJobAndItsChildIsWaitedFor) {
  const std::string dir = ScratchDir("elevation-job");
  const std::string program = dir + "\\probe.exe";
  ASSERT_TRUE(CopyFileA(WinPath(VESTREL_PROBE_EXE).c_str(), program.c_str(), FALSE));
  const std::string log = dir + "\\probe.log";

  TCommandWait wait;
  EXPECT_EQ(wait.BeforeStart(true), static_cast<DWORD>(CREATE_SUSPENDED));
  HANDLE process = StartElevated(program, log + " e sleep=500 late=1000", dir + "\\", SW_HIDE, "");
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(wait.Adopt(process), static_cast<DWORD>(ERROR_SUCCESS));
  wait.WaitForProcess(process);
  EXPECT_GE(wait.ActiveProcesses(), 1u) << "the child, started after the probe joined the job";
  wait.WaitUntilEmpty();
  wait.Close();
  CloseHandle(process);
  EXPECT_EQ(LogValues(ReadFileBytes(log), "late"), (std::vector<std::string>{"e folder there"}));
}

}  // namespace
