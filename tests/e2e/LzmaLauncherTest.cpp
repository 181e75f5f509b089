// A launcher built with --codec lzma, end to end: child mode with a parent window
// checking the progress, splash mode, /S /X /L, and a piece whose check value is wrong;
// and the same package built --codec lzma-compact.
// The launchers come from make-lzma-launchers.sh (the Linux vestrelpack), in
// VESTREL_LZMA_LAUNCHERS.
#include <gtest/gtest.h>

#include <algorithm>

#include "runner/NotifyMsg.h"
#include "runner/Progress.h"
#include "tests/e2e/support/E2E.h"

using namespace e2e;

namespace {

constexpr DWORD kFailed = 0xFFFFFFFF, kLaunchFailed = 1603;

class LzmaLauncher : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tmp_ = dir_ + "\\tmp";
    CreateDirectoryA(tmp_.c_str(), nullptr);
    DeleteFileA(ProbeLog().c_str());
  }
  static std::string Made(const std::string &name) { return WinPath(VESTREL_LZMA_LAUNCHERS) + "\\" + name; }
  static std::string ProbeLog() { return Made("probe.log"); }
  DWORD Run(const std::string &launcher, const std::string &args, TParentWindow *parent = nullptr,
            const TStdFiles *std = nullptr) {
    std::string text = args;
    if (parent != nullptr)
      text = std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(parent->Handle()))) + " " + args;
    const TProcessResult result =
        RunProcess("\"" + Made(launcher) + "\" " + text, EnvironmentWith({{"TMP", tmp_}, {"TEMP", tmp_}}), 60000,
                   {}, std);
    EXPECT_FALSE(result.timedOut);
    return result.exitCode;
  }
  void ChildModeToTheStreamsEnd(const std::string &launcher);
  std::string dir_, tmp_;
};

TEST_F(LzmaLauncher, ChildModeReportsEachPieceToItsEndAndRunsTheCommand) {
  TParentWindow parent(SN_PROGRESSRANGE, SN_PROGRESSPOS);
  ASSERT_EQ(Run("ok.exe", "1000", &parent), 0u);
  const std::string log = ReadFileBytes(ProbeLog());
  EXPECT_NE(log.find("start run"), std::string::npos) << log;
  EXPECT_NE(log.find("files big.bin,data.txt,empty.dat,probe.exe"), std::string::npos) << log;
  EXPECT_TRUE(ListDir(tmp_).empty()) << "cleaned up";

  // Every entry ends exactly at the bytes of its piece, the one listed twice as well;
  // positions never go back, and the closing message doubles the total.
  std::vector<uint32_t> ends;
  uint32_t done = 1000;
  for (const char *name : {"PROBE", "DATA", "BIG", "EMPTY", "DATA"}) {
    done = static_cast<uint32_t>(AddCompressed(static_cast<int32_t>(done), LauncherResource(Made("ok.exe"), name).size()));
    ends.push_back(done);
  }
  const auto &messages = parent.Messages();
  ASSERT_GT(messages.size(), 10u) << "a message per chunk at least";
  uint32_t last = 1000;
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i].first, static_cast<UINT>(SN_PROGRESSPOS));
    EXPECT_GE(messages[i].second, last) << "message " << i;
    EXPECT_LE(messages[i].second, done);
    last = messages[i].second;
  }
  for (uint32_t end : ends)
    EXPECT_NE(std::find(messages.begin(), messages.end(), std::make_pair(static_cast<UINT>(SN_PROGRESSPOS), end)),
              messages.end())
        << end;
  EXPECT_EQ(messages.back(), std::make_pair(static_cast<UINT>(SN_PROGRESSPOS), static_cast<uint32_t>(ClosingPosWParam(done))));
}

TEST_F(LzmaLauncher, SplashModeRunsTheCommand) {
  ASSERT_EQ(Run("ok.exe", ""), 0u);
  EXPECT_NE(ReadFileBytes(ProbeLog()).find("start run"), std::string::npos);
  EXPECT_TRUE(ListDir(tmp_).empty());
}

TEST_F(LzmaLauncher, ExtractsEveryFileSilentlyWithALog) {
  const std::string target = dir_ + "\\out", runLog = dir_ + "\\run.log";
  // Twice into one folder: the second run finds every file in its way.
  for (int run = 0; run < 6; ++run) {
    const char *launcher = run < 2 ? "ok.exe" : run < 4 ? "compact.exe" : "segments.exe";
    SCOPED_TRACE(launcher);
    ASSERT_EQ(Run(launcher, "/X:" + target + " /S /L:" + runLog), 0u) << ReadFileBytes(runLog);
    EXPECT_EQ(ListDir(target), (std::vector<std::string>{"big.bin", "data.txt", "empty.dat", "probe.exe"}));
    for (const char *file : {"big.bin", "data.txt", "empty.dat", "probe.exe"})
      EXPECT_EQ(ReadFileBytes(target + "\\" + file), ReadFileBytes(Made(std::string("files\\") + file))) << file;
    EXPECT_TRUE(ReadFileBytes(ProbeLog()).empty()) << "nothing runs";
    const std::string text = ReadFileBytes(runLog);
    EXPECT_NE(text.find("Payload BIG: " + target + "\\big.bin, 2200000 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("Finished: exit code 0"), std::string::npos) << text;
  }
}

TEST_F(LzmaLauncher, AWrongCheckValueFailsBeforeAnythingRuns) {
  const TStdFiles std = {dir_ + "\\out.txt", dir_ + "\\err.txt"};
  // The piece's own check, past the package's (which a damaged download meets first).
  ASSERT_TRUE(ResealLauncher(Made("corrupt.exe")));
  EXPECT_EQ(Run("corrupt.exe", "/S", nullptr, &std), kLaunchFailed);
  EXPECT_EQ(ReadFileBytes(std.err), "CRC error\r\n");
  EXPECT_TRUE(ReadFileBytes(ProbeLog()).empty()) << "nothing runs";
  EXPECT_TRUE(ListDir(tmp_).empty()) << "a silent run cleans up after a failure";

  TParentWindow parent(SN_PROGRESSRANGE, SN_PROGRESSPOS);
  EXPECT_EQ(Run("corrupt.exe", "0", &parent), kFailed);
  EXPECT_TRUE(ReadFileBytes(ProbeLog()).empty());
  // Child mode keeps the files written before the damaged one (in manifest order), but
  // never that one.
  std::vector<std::string> before;
  const std::pair<const char *, const char *> entries[] = {
      {"PROBE", "probe.exe"}, {"DATA", "data.txt"}, {"BIG", "big.bin"}, {"EMPTY", "empty.dat"}};
  for (const auto &entry : entries) {
    if (LauncherResource(Made("corrupt.exe"), entry.first) != LauncherResource(Made("ok.exe"), entry.first)) break;
    before.push_back(entry.second);
  }
  ASSERT_LT(before.size(), 4u) << "a piece is damaged";
  std::sort(before.begin(), before.end());
  ASSERT_EQ(ListDir(tmp_).size(), 1u);
  EXPECT_EQ(ListDir(tmp_ + "\\" + ListDir(tmp_)[0]), before);
}

// One stream for every file: progress runs from the start value to the start value and
// the stream's size, never back, in a message per chunk.
// Segments expanded at once report in one sequence too.
TEST_F(LzmaLauncher, CompactChildModeReportsTheStreamToItsEndAndRunsTheCommand) {
  for (const char *launcher : {"compact.exe", "segments.exe"}) {
    SCOPED_TRACE(launcher);
    ChildModeToTheStreamsEnd(launcher);
  }
}

void LzmaLauncher::ChildModeToTheStreamsEnd(const std::string &launcher) {
  DeleteFileA(ProbeLog().c_str());
  TParentWindow parent(SN_PROGRESSRANGE, SN_PROGRESSPOS);
  ASSERT_EQ(Run(launcher, "1000", &parent), 0u);
  const std::string log = ReadFileBytes(ProbeLog());
  EXPECT_NE(log.find("files big.bin,data.txt,empty.dat,probe.exe"), std::string::npos) << log;
  EXPECT_TRUE(ListDir(tmp_).empty()) << "cleaned up";
  EXPECT_TRUE(LauncherResource(Made(launcher), "BIG").empty()) << "no resource a file";
  const uint32_t done = static_cast<uint32_t>(
      AddCompressed(1000, static_cast<int32_t>(LauncherResource(Made(launcher), "STREAM").size())));
  const auto &messages = parent.Messages();
  ASSERT_GT(messages.size(), 10u) << "a message per chunk at least";
  uint32_t last = 1000;
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    EXPECT_GE(messages[i].second, last) << "message " << i;
    last = messages[i].second;
  }
  EXPECT_EQ(last, done);
  EXPECT_EQ(messages.back(), std::make_pair(static_cast<UINT>(SN_PROGRESSPOS), static_cast<uint32_t>(ClosingPosWParam(done))));
}

TEST_F(LzmaLauncher, CompactDamagedFileFailsBeforeAnythingRuns) {
  const TStdFiles std = {dir_ + "\\out.txt", dir_ + "\\err.txt"};
  ASSERT_TRUE(ResealLauncher(Made("compact-corrupt.exe")));
  EXPECT_EQ(Run("compact-corrupt.exe", "/S", nullptr, &std), kLaunchFailed);
  EXPECT_EQ(ReadFileBytes(std.err), "CRC error\r\n");
  EXPECT_TRUE(ReadFileBytes(ProbeLog()).empty()) << "nothing runs";
  EXPECT_TRUE(ListDir(tmp_).empty()) << "a silent run cleans up after a failure";
  // Child mode keeps the files before the damaged one in the stream, never that one.
  TParentWindow parent(SN_PROGRESSRANGE, SN_PROGRESSPOS);
  EXPECT_EQ(Run("compact-corrupt.exe", "0", &parent), kFailed);
  ASSERT_EQ(ListDir(tmp_).size(), 1u);
  // Code first in the stream, then by extension: probe.exe, big.bin, empty.dat, data.txt.
  EXPECT_EQ(ListDir(tmp_ + "\\" + ListDir(tmp_)[0]), (std::vector<std::string>{"probe.exe"}));
}

}  // namespace
