// /P under wine64 and Xvfb, started as a deployment tool starts a setup: CreateProcess
// with no console, standard error in a file or no handles at all, the outcome read with
// GetExitCodeProcess. The launcher must show its splash window with the bar moving and
// never a window that waits for a person: a box that appears is recorded and closed, so
// that the fault fails the test instead of hanging it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/support/E2E.h"

namespace {

using e2e::ReadFileBytes;
using e2e::WinPath;
using e2e::ClassOf;
using e2e::DialogsOf;

constexpr DWORD kLaunchFailed = 1603;

// What the run showed, watched every millisecond until the launcher ended.
struct TPassiveRun {
  DWORD exitCode = 0xDEAD;  // not ended within the time-out
  std::string err, log, probeLog;
  bool splashSeen = false;
  std::vector<int> barPositions;  // each new position while the splash was shown
  bool hiddenDuringCommand = false;
  std::vector<std::string> boxes;  // texts of every other dialog that was shown
  std::vector<std::string> tempFolder;
};

class PassiveMode : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = e2e::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tmp_ = dir_ + "\\tmp";
    CreateDirectoryA(tmp_.c_str(), nullptr);
    probeLog_ = dir_ + "\\probe.log";
  }

  std::string Build(const std::string &manifest, const std::vector<e2e::TPayload> &payloads) {
    std::string header = manifest;
    for (size_t at; (at = header.find("$LOG")) != std::string::npos;) header.replace(at, 4, probeLog_);
    return e2e::BuildLauncher(dir_, header, payloads);
  }

  // Starts launcher with args (and "/L:" the run's log), standard error in a file when
  // withStd (else no handles), and watches it to its end.
  TPassiveRun Run(const std::string &launcher, const std::string &args, bool withStd) {
    const std::string logFile = dir_ + "\\run.log", errFile = dir_ + "\\stderr.txt";
    for (const std::string &file : {logFile, errFile, probeLog_}) DeleteFileA(file.c_str());
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE err = withStd ? CreateFileA(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (withStd) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdError = err;
    }
    std::string command = "\"" + launcher + "\" " + args + " \"/L:" + logFile + "\"";
    const std::string environment = e2e::EnvironmentWith({{"TMP", tmp_}, {"TEMP", tmp_}});
    PROCESS_INFORMATION pi{};
    TPassiveRun run;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, withStd, CREATE_NO_WINDOW,
                        const_cast<char *>(environment.c_str()), nullptr, &si, &pi)) {
      ADD_FAILURE() << "CreateProcessA " << command;
      return run;
    }
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    const DWORD start = GetTickCount();
    bool commandStarted = false;
    HWND splash = nullptr, bar = nullptr;
    while (WaitForSingleObject(pi.hProcess, 1) == WAIT_TIMEOUT && GetTickCount() - start < 60000) {
      const std::vector<HWND> dialogs = e2e::DialogsOf(pi.dwProcessId);
      commandStarted = commandStarted || ReadFileBytes(probeLog_).find("start") != std::string::npos;
      for (HWND dialog : dialogs) {
        // A shown dialog only, and its children asked once: under Wine 10 the server can
        // spin for good when another process asks a dialog that is being destroyed for its
        // children, and EndDialog hides it first (see SplashTest). The splash is the tool
        // window; a message box is none.
        if (!IsWindowVisible(dialog)) continue;
        if (dialog != splash && !(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
          run.boxes.push_back(e2e::MessageBoxText(dialog));
          e2e::PressOk(dialog);
          continue;
        }
        if (dialog != splash) bar = GetDlgItem(dialog, IDC_PROGRESS);
        splash = dialog;
        run.splashSeen = bar != nullptr;
        DWORD_PTR pos = 0;
        if (!commandStarted && SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &pos) &&
            (run.barPositions.empty() || run.barPositions.back() != static_cast<int>(pos)))
          run.barPositions.push_back(static_cast<int>(pos));
      }
      if (splash != nullptr && commandStarted && IsWindow(splash) && !IsWindowVisible(splash) &&
          ReadFileBytes(probeLog_).find("end") == std::string::npos)
        run.hiddenDuringCommand = true;
    }
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      GetExitCodeProcess(pi.hProcess, &run.exitCode);
    } else {
      TerminateProcess(pi.hProcess, 99);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    run.err = ReadFileBytes(errFile);
    run.log = ReadFileBytes(logFile);
    run.probeLog = ReadFileBytes(probeLog_);
    run.tempFolder = e2e::ListDir(tmp_);
    return run;
  }

  std::string dir_, tmp_, probeLog_;
};

// The splash test's long payload: many small blocks, one progress step each.
e2e::TPayload LongPayload() { return {"LONG", ReadFileBytes(WinPath(VESTREL_LONG_PAYLOAD)), true}; }
e2e::TPayload ProbePayload() { return {"PROBE", ReadFileBytes(WinPath(VESTREL_PROBE_EXE)), false}; }

TEST_F(PassiveMode, ShowsTheSplashWithItsBarMovingHidesItForTheCommandAndEndsWithTheCommandsCode) {
  // The payload twice, so that the bar has long enough to be watched.
  const std::string launcher =
      Build("SplashProbe.exe $LOG 800\r\nLONG=a.bin\r\nLONG=b.bin\r\nPROBE=SplashProbe.exe\r\n",
            {LongPayload(), ProbePayload()});
  for (const char *args : {"/P", "/p"}) {
    SCOPED_TRACE(args);
    const TPassiveRun run = Run(launcher, args, true);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(run.splashSeen);
    ASSERT_GE(run.barPositions.size(), 3u) << "the bar should move in steps";
    for (size_t i = 1; i < run.barPositions.size(); ++i) EXPECT_GT(run.barPositions[i], run.barPositions[i - 1]);
    EXPECT_TRUE(run.hiddenDuringCommand) << "the splash stays hidden while the command runs";
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    EXPECT_NE(run.probeLog.find("end"), std::string::npos) << "the command ran to its end";
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.log.find("\r\nFinished: exit code 0\r\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("No desktop"), std::string::npos) << "the window was shown";
    EXPECT_TRUE(run.tempFolder.empty());
  }
}

TEST_F(PassiveMode, AFailureShowsNoBoxGoesToStandardErrorAndTheLogAndEnds1603) {
  e2e::TPayload corrupt = LongPayload();
  corrupt.bytes[corrupt.bytes.size() - 4] ^= 0x5A;  // a bit of the check value
  char *text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  const std::string missing = std::string("Cannot run setup of Vestrel\r\n") + (text ? text : "") + " (2)";
  LocalFree(text);
  const std::string fileInTheWay = dir_ + "\\a file";
  e2e::WriteFileBytes(fileInTheWay, "keep");
  const struct Case {
    const char *name;
    std::string manifest;
    std::vector<e2e::TPayload> payloads;
    std::string args, message;
    bool commandRan;
    bool splashShown;  // the failure comes after the long payload: the window is seen first
  } cases[] = {
      {"a program that is not there",
       "SplashProbe.exe $LOG 0|missing.exe /x\r\nLONG=long.bin\r\nPROBE=SplashProbe.exe\r\n",
       {LongPayload(), ProbePayload()},
       "/P",
       missing,
       true,
       true},
      {"a corrupt payload", "SplashProbe.exe $LOG 0\r\nLONG=long.bin\r\nPROBE=SplashProbe.exe\r\n",
       {corrupt, ProbePayload()}, "/P", "CRC error", false, true},
      {"a file where the /X folder should be", "SplashProbe.exe $LOG 0\r\nLONG=long.bin\r\n",
       {LongPayload()}, "/P \"/X:" + fileInTheWay + "\"",
       "Cannot extract into " + fileInTheWay + ": it is a file, not a directory", false, false},
  };
  for (const Case &c : cases) {
    const std::string launcher = Build(c.manifest, c.payloads);
    for (bool withStd : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withStd ? ", standard error in a file" : ", no standard handles"));
      const TPassiveRun run = Run(launcher, c.args, withStd);
      EXPECT_EQ(run.exitCode, kLaunchFailed);
      if (c.splashShown) {
        EXPECT_TRUE(run.splashSeen) << "no splash: a run as /S proves nothing of boxes";
      }
      EXPECT_TRUE(run.boxes.empty()) << "a box that waits for a person: " << run.boxes.front();
      EXPECT_EQ(run.err, withStd ? c.message + "\r\n" : "");
      EXPECT_NE(run.log.find("\r\nFailed: " + c.message + "\r\nFinished: exit code 1603\r\n"), std::string::npos)
          << run.log;
      EXPECT_EQ(run.probeLog.find("start") != std::string::npos, c.commandRan) << run.probeLog;
      EXPECT_TRUE(run.tempFolder.empty()) << "a failed passive run removes its temporary folder: "
                                          << run.tempFolder.front();
    }
  }
  EXPECT_EQ(ReadFileBytes(fileInTheWay), "keep");
}

}  // namespace
