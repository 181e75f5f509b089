// A damaged launcher file, end to end: the launcher checks its package before it writes
// anything. Without that, about one flipped bit of HEADER in five ran another setup and
// exited 0 (other arguments, a file under another name, an entry silently left out).
// Here every bit of a small launcher's HEADER is flipped in turn, and one of its form
// and one of a payload; each run must fail as its mode fails, say why in plain words
// and leave no folder and no file behind.
#include <gtest/gtest.h>

#include <cstring>

#include "resources/resource.h"
#include "runner/Switches.h"
#include "runner/package/PackageCheck.h"
#include "tests/e2e/support/E2E.h"

using namespace e2e;

namespace {

constexpr DWORD kChildFailed = 0xFFFFFFFF;  // exit code -1


class DamagedLauncher : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tmp_ = dir_ + "\\tmp";
    CreateDirectoryA(tmp_.c_str(), nullptr);
  }

  // A launcher of the probe that logs to probe.log; extra options for vestrelpack build.
  std::string Build(const std::string &options = {}) {
    const std::string header = "probe.exe " + dir_ + "\\probe.log a\r\nPROBE=probe.exe\r\n";
    const std::string built = BuildLauncher(dir_, header, {{"PROBE", ReadFileBytes(WinPath(VESTREL_PROBE_EXE))}}, true,
                                            options);
    const std::string bytes = ReadFileBytes(built);
    DeleteFileA(built.c_str());
    return bytes;
  }

  struct TRun {
    DWORD exitCode = 0;
    bool timedOut = false;
    std::string err, log, boxText;
  };
  // Runs the launcher file of bytes with args; the run's folders start empty.
  TRun Run(const std::string &bytes, const std::string &args) {
    RemoveTree(tmp_);
    CreateDirectoryA(tmp_.c_str(), nullptr);
    RemoveTree(extractDir());
    DeleteFileA(logFile().c_str());
    DeleteFileA((dir_ + "\\probe.log").c_str());
    const std::string launcher = dir_ + "\\setup.exe";
    WriteFileBytes(launcher, bytes);
    const TStdFiles files = {dir_ + "\\stdout.txt", dir_ + "\\stderr.txt"};
    TRun run;
    const TProcessResult result =
        RunProcess("\"" + launcher + "\" " + args, EnvironmentWith({{"TMP", tmp_}, {"TEMP", tmp_}}), 60000,
                   [&](DWORD processId) {
                     if (HWND box = FindMessageBox(processId)) {
                       if (run.boxText.empty()) run.boxText = MessageBoxText(box);
                       PressOk(box);
                     }
                   },
                   &files);
    run.exitCode = result.exitCode;
    run.timedOut = result.timedOut;
    run.err = ReadFileBytes(files.err);
    run.log = ReadFileBytes(logFile());
    return run;
  }

  // What every run of a damaged launcher must leave: nothing run, nothing made.
  void ExpectNothingWritten(const std::string &what) {
    EXPECT_TRUE(ListDir(tmp_).empty()) << what << ": a temporary folder was made";
    EXPECT_FALSE(DirExists(extractDir())) << what << ": the /X folder was made";
    EXPECT_FALSE(FileExists(dir_ + "\\probe.log")) << what << ": the setup ran";
  }

  // The same for a run with switches: 1603, and the plain message on standard error and in the log.
  void ExpectRefused(const std::string &bytes, const std::string &args, const std::string &what) {
    const TRun run = Run(bytes, args);
    EXPECT_FALSE(run.timedOut) << what;
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(ExitLaunchFailed)) << what;
    EXPECT_EQ(run.err, std::string(SDamagedPackage) + "\r\n") << what;
    EXPECT_NE(run.log.find(std::string("\r\nFailed: ") + SDamagedPackage + "\r\n"), std::string::npos)
        << what << ":\n" << run.log;
    ExpectNothingWritten(what);
  }

  std::string extractDir() const { return dir_ + "\\x"; }
  std::string logFile() const { return dir_ + "\\run.log"; }
  // Where bytes stand in the launcher file, once only.
  static size_t Offset(const std::string &file, const std::string &bytes) {
    const size_t at = file.find(bytes);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(file.find(bytes, at + 1), std::string::npos) << "found twice";
    return at;
  }
  static std::string Flipped(std::string bytes, size_t bit) {
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << bit % 8));
    return bytes;
  }

  std::string dir_, tmp_;
};

TEST_F(DamagedLauncher, EveryFlippedBitOfHeaderIsRefusedBeforeAnythingIsWritten) {
  const std::string good = Build();
  const std::string header = "probe.exe " + dir_ + "\\probe.log a\r\nPROBE=probe.exe\r\n";
  const size_t at = Offset(good, header);

  // Intact, it runs as it always did.
  const TRun ran = Run(good, "/S /L:" + logFile());
  EXPECT_EQ(ran.exitCode, 0u) << ran.err;
  EXPECT_TRUE(FileExists(dir_ + "\\probe.log")) << "the setup ran";
  EXPECT_NE(ran.log.find("\r\nPackage checked: "), std::string::npos) << ran.log;
  const TRun extracted = Run(good, "/S /X:" + extractDir());
  EXPECT_EQ(extracted.exitCode, 0u) << extracted.err;
  EXPECT_EQ(ListDir(extractDir()), std::vector<std::string>{"probe.exe"});

  // One run per bit, taking turns: extracting (with a log) and running from the temporary folder.
  for (size_t bit = 0; bit < header.size() * 8; ++bit) {
    const std::string what = "bit " + std::to_string(bit) + " of HEADER";
    const std::string damaged = Flipped(good, at * 8 + bit);
    if (bit % 2 == 0)
      ExpectRefused(damaged, "/S /X:" + extractDir() + " /L:" + logFile(), what + ", /X");
    else
      ExpectRefused(damaged, "/S /L:" + logFile(), what);
    if (::testing::Test::HasFailure()) break;  // one bit's story is enough to read
  }

  // Child mode: -1, nothing made; splash mode: the error box.
  const std::string damaged = Flipped(good, at * 8 + 3);
  const TRun child = Run(damaged, "0 0");
  EXPECT_EQ(child.exitCode, kChildFailed);
  ExpectNothingWritten("child mode");
  const TRun splash = Run(damaged, "");
  EXPECT_EQ(splash.boxText, SDamagedPackage);
  ExpectNothingWritten("splash mode");
}

TEST_F(DamagedLauncher, AFlippedBitOfThePayloadOrTheFormIsRefusedToo) {
  const std::string flat = Build();
  WriteFileBytes(dir_ + "\\flat.exe", flat);
  const std::string payload = LauncherResource(dir_ + "\\flat.exe", "PROBE");
  ASSERT_FALSE(payload.empty());
  const size_t payloadAt = Offset(flat, payload);
  // UTF-8 names: the launcher carries a form. The stub's own data holds its text too; the
  // resources come after it.
  const std::string utf8 = Build("--names utf8");
  const size_t formAt = utf8.rfind("names=utf8\r\n");
  ASSERT_NE(formAt, std::string::npos);
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"the payload's first byte", Flipped(flat, payloadAt * 8 + 1)},
      {"the payload's middle", Flipped(flat, (payloadAt + payload.size() / 2) * 8 + 6)},
      {"the payload's last byte", Flipped(flat, (payloadAt + payload.size() - 1) * 8 + 7)},
      {"the form's key", Flipped(utf8, formAt * 8 + 2)},
      {"the form's value", Flipped(utf8, (formAt + 6) * 8 + 5)},
  };
  for (const auto &c : cases) {
    ExpectRefused(c.bytes, "/S /X:" + extractDir() + " /L:" + logFile(), std::string(c.name) + ", /X");
    ExpectRefused(c.bytes, "/S /L:" + logFile(), c.name);
  }
  const TRun ran = Run(utf8, "/S");
  EXPECT_EQ(ran.exitCode, 0u) << ran.err;
}

}  // namespace
