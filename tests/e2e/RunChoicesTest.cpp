// Where and how long a run lasts, as the vendor chose at build time, end to end with
// both launchers, started as a deployment tool starts them (/S, no console, the exit
// code read from the process): --wait-for-children (a command has ended when every
// process it started has: a job object) and --run-folder (an elevated run's private
// folder below %ProgramData%). probe.exe's late=MS stands in for a bootstrapper whose
// real setup outlives it and writes at its end whether the run's folder is still there.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support/E2E.h"

using namespace e2e;

namespace {

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The probe log's lines that tell the order of events: start, end and late.
std::vector<std::string> Events(const std::string &log) {
  std::vector<std::string> events;
  for (const std::string &line : Lines(log))
    if (line.rfind("start ", 0) == 0 || line.rfind("end ", 0) == 0 || line.rfind("late ", 0) == 0)
      events.push_back(line);
  return events;
}

std::string LogValue(const std::string &log, const std::string &key) {
  for (const std::string &line : Lines(log))
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

std::string ProgramDataFolder() {
  char folder[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

struct TResult {
  DWORD exitCode = 0;
  bool timedOut = false;
  std::string probeLog, runLog;         // the probes' log and the launcher's /L log, as the launcher ended
  std::vector<std::string> tempFolder;  // what the user's temporary folder holds then
};

class RunChoices : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tmp_ = dir_ + "\\tmp";
    CreateDirectoryA(tmp_.c_str(), nullptr);
    log_ = dir_ + "\\probe.log";
    runLog_ = dir_ + "\\run.log";
  }

  std::string Probe(const std::string &tag, const std::string &options = "") const {
    return "probe.exe " + log_ + " " + tag + (options.empty() ? "" : " " + options);
  }
  std::string Build(const std::string &commands, const std::string &options) {
    return BuildLauncher(dir_, commands + "\r\nPROBE=probe.exe\r\n",
                         {{"PROBE", ReadFileBytes(WinPath(VESTREL_PROBE_EXE))}}, true, options);
  }

  TResult Run(const std::string &launcher, const std::function<void(DWORD)> &onTick = {}) {
    DeleteFileA(log_.c_str());
    DeleteFileA(runLog_.c_str());
    const TProcessResult process = RunProcess("\"" + launcher + "\" /S \"/L:" + runLog_ + "\"",
                                              EnvironmentWith({{"TMP", tmp_}, {"TEMP", tmp_}}), 60000, onTick);
    TResult result;
    result.exitCode = process.exitCode;
    result.timedOut = process.timedOut;
    result.probeLog = ReadFileBytes(log_);
    result.runLog = ReadFileBytes(runLog_);
    result.tempFolder = ListDir(tmp_);
    return result;
  }

  // The late child's line of tag, once it has written it (it may outlive the launcher).
  std::string AwaitLate(const std::string &tag) const {
    for (int i = 0; i < 300; ++i) {
      for (const std::string &line : Lines(ReadFileBytes(log_)))
        if (line.rfind("late " + tag + " ", 0) == 0) return line;
      Sleep(100);
    }
    return "(no late line)";
  }

  std::string dir_, tmp_, log_, runLog_;
};

// Without the job the launcher ends as the probe does, and cleans up while its child runs
// on; with it, the child's end comes before the next command, the clean-up and the
// launcher's end, and the exit code is still the probe's own (the child exits with 9).
TEST_F(RunChoices, WithTheJobACommandEndsWhenEveryProcessItStartedHas) {
  const struct {
    const char *name;
    std::string commands;
    DWORD exitCode;
    std::vector<std::string> withJob, withoutJob;  // the events as the launcher ended
  } cases[] = {
      {"a child that outlives its command",
       Probe("a", "exit=5 late=2500"),
       5,
       {"start a", "end a", "late a folder there"},
       {"start a", "end a"}},
      {"a second command after it",
       Probe("a", "late=2500") + "|" + Probe("b"),
       0,
       {"start a", "end a", "late a folder there", "start b", "end b"},
       {"start a", "end a", "start b", "end b"}},
  };
  for (const auto &c : cases) {
    for (bool job : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (job ? ", --wait-for-children" : ", without"));
      const TResult run = Run(Build(c.commands, job ? "--wait-for-children" : ""));
      ASSERT_FALSE(run.timedOut);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.runLog;
      EXPECT_EQ(Events(run.probeLog), job ? c.withJob : c.withoutJob) << run.runLog;
      EXPECT_TRUE(run.tempFolder.empty()) << "cleaned up at the end, in both";
      EXPECT_NE(run.runLog.find("Exit code: " + std::to_string(c.exitCode) + "\r\n"), std::string::npos)
          << run.runLog;
      // The count holds the child and whatever the system adds (a console host under Wine).
      EXPECT_EQ(run.runLog.find("Waiting for the processes the command started: ") != std::string::npos, job)
          << run.runLog;
      // Without the job the child finds the folder gone: the clean-up came first.
      EXPECT_EQ(AwaitLate("a"), job ? "late a folder there" : "late a folder gone");
    }
  }
}

// The job sets no limit: the launcher killed while it waits leaves the vendor's setup
// running (no kill on the job's close), and a process cannot break away from it.
TEST_F(RunChoices, TheJobKillsNothingAndKeepsEveryProcessIn) {
  const std::string launcher = Build(Probe("a", "late=3000"), "--wait-for-children");
  bool killed = false;
  const TResult run = Run(launcher, [&](DWORD processId) {
    if (killed || ReadFileBytes(runLog_).find("Waiting for the processes") == std::string::npos) return;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    killed = process != nullptr && TerminateProcess(process, 77);
    if (process != nullptr) CloseHandle(process);
  });
  ASSERT_TRUE(killed) << run.runLog;
  EXPECT_EQ(run.exitCode, 77u);
  EXPECT_EQ(Events(run.probeLog), (std::vector<std::string>{"start a", "end a"}));
  EXPECT_EQ(AwaitLate("a"), "late a folder there") << "the child ran to its end";

  const struct {
    const char *options, *late;
  } cases[] = {
      {"--wait-for-children", "late b not started 5"},  // ERROR_ACCESS_DENIED: no breakaway
      {"", "late b folder gone"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    RemoveTree(tmp_);
    CreateDirectoryA(tmp_.c_str(), nullptr);
    const TResult breakaway = Run(Build(Probe("b", "late=1500 breakaway"), c.options));
    EXPECT_EQ(breakaway.exitCode, 0u) << breakaway.runLog;
    EXPECT_EQ(AwaitLate("b"), c.late);
  }
}

// An elevated run (the launcher's application manifest asks for it; Wine then gives it an
// elevated token, as Windows does after the prompt) makes its private folder below
// %ProgramData%\NAME and removes it; NAME stays for the next run. An unelevated run keeps
// to the user's temporary folder; NAME as a file refuses the run before anything is made.
TEST_F(RunChoices, AnElevatedRunMakesItsFolderBelowProgramData) {
  const std::string name = "Vestrel e2e " + std::to_string(GetCurrentProcessId());
  const std::string runFolder = ProgramDataFolder() + "\\" + name;
  RemoveTree(runFolder);
  const std::string options = "--run-folder \"" + name + "\"";

  const TResult unelevated = Run(Build(Probe("a", "dacl"), options));
  EXPECT_EQ(unelevated.exitCode, 0u) << unelevated.runLog;
  EXPECT_EQ(LogValue(unelevated.probeLog, "cwd").rfind(tmp_ + "\\QX_", 0), 0u) << unelevated.probeLog;
  EXPECT_FALSE(DirExists(runFolder)) << "made only by an elevated run";

  const std::string elevatedLauncher = Build(Probe("a", "dacl"), options + " --execution-level requireAdministrator");
  const TResult elevated = Run(elevatedLauncher);
  EXPECT_EQ(elevated.exitCode, 0u) << elevated.runLog;
  const std::string cwd = LogValue(elevated.probeLog, "cwd");
  ASSERT_EQ(cwd.rfind(runFolder + "\\QX_", 0), 0u) << elevated.probeLog;
  EXPECT_EQ(cwd.size(), runFolder.size() + 16) << cwd;  // \QX_, eight hexadecimal digits, .tmp
  EXPECT_NE(elevated.runLog.find("Directory: " + cwd + "\\\r\n"), std::string::npos) << elevated.runLog;
  EXPECT_FALSE(DirExists(cwd)) << "removed after the run";
  EXPECT_TRUE(DirExists(runFolder));
  EXPECT_TRUE(ListDir(runFolder).empty());
  EXPECT_TRUE(elevated.tempFolder.empty());
  // Wine keeps no DACL a program gives a new folder; Windows keeps the elevated one.
  if (!UnderWine()) {
    const std::string dacl = LogValue(elevated.probeLog, "dacl");
    const size_t aces = dacl.find('(');
    EXPECT_NE(dacl.substr(0, aces).find('P'), std::string::npos) << "protected: " << dacl;
    EXPECT_EQ(dacl.substr(aces == std::string::npos ? dacl.size() : aces), "(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)") << dacl;
  }
  // A second run finds NAME there and uses it.
  EXPECT_EQ(Run(elevatedLauncher).exitCode, 0u);
  EXPECT_TRUE(ListDir(runFolder).empty());

  RemoveTree(runFolder);
  WriteFileBytes(runFolder, "a file where the folder goes");
  const TResult refused = Run(elevatedLauncher);
  EXPECT_EQ(refused.exitCode, 1603u);
  EXPECT_EQ(refused.probeLog, "");
  EXPECT_NE(refused.runLog.find("Failed: The folder " + runFolder + " is not a folder of its own\r\n"),
            std::string::npos)
      << refused.runLog;
  EXPECT_EQ(ReadFileBytes(runFolder), "a file where the folder goes");
  EXPECT_TRUE(refused.tempFolder.empty());
  DeleteFileA(runFolder.c_str());
}

}  // namespace
