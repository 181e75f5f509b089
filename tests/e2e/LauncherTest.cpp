// The launcher in child mode, end to end: a real parent window starts it with its
// handle and a start value, pumps messages and records the progress; probe.exe stands
// in for the setup programs and logs where and how it was started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "codec/common/CRC32.h"
#include "codec/deflate/FastInflate.h"
#include "resources/resource.h"
#include "rtl/Classes.h"
#include "rtl/Win32Classes.h"
#include "testsupport/Payload.h"
#include "testsupport/TestBits.h"
#include "runner/package/Manifest.h"
#include "runner/NotifyMsg.h"
#include "runner/PayloadLimit.h"
#include "runner/Progress.h"
#include "runner/Switches.h"
#include "tests/e2e/support/E2E.h"
#include "tests/e2e/support/TreeListing.h"

using namespace e2e;

namespace {

using TMessages = std::vector<std::pair<UINT, uint32_t>>;

struct TRun {
  DWORD exitCode = 0;
  bool timedOut = false;
  TMessages messages;
  std::string log;                      // what the probes wrote
  std::vector<std::string> tempFolder;  // what the private temporary folder holds afterwards
};

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Values of the log lines that begin with key and a blank, in order.
std::vector<std::string> LogValues(const std::string &log, const std::string &key) {
  std::vector<std::string> values;
  for (const std::string &line : Lines(log))
    if (line.compare(0, key.size() + 1, key + " ") == 0) values.push_back(line.substr(key.size() + 1));
  return values;
}

class Launcher : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tmp_ = dir_ + "\\tmp";
    CreateDirectoryA(tmp_.c_str(), nullptr);
    log_ = dir_ + "\\probe.log";
  }

  // A manifest command that runs probe.exe, logging under tag.
  std::string Probe(const std::string &tag, const std::string &options = "") const {
    return "probe.exe " + log_ + " " + tag + (options.empty() ? "" : " " + options);
  }
  static TPayload ProbePayload() { return {"PROBE", ReadFileBytes(WinPath(VESTREL_PROBE_EXE))}; }

  std::string Build(const std::string &header, const std::vector<TPayload> &payloads, bool hasHeader = true) {
    return BuildLauncher(dir_, header, payloads, hasHeader);
  }

  // Runs the launcher in child mode with a parent window (or args as given).
  TRun Run(const std::string &launcher, const std::string &args, std::map<std::string, std::string> env = {},
           const std::function<void(DWORD)> &onTick = {}) {
    if (env.empty()) env = {{"TMP", tmp_}, {"TEMP", tmp_}};
    return RunWith(launcher, args, EnvironmentWith(env), onTick);
  }

  // The same with an environment block as given; empty: this process's own.
  TRun RunWith(const std::string &launcher, const std::string &args, const std::string &environment,
               const std::function<void(DWORD)> &onTick = {}) {
    TParentWindow parent(SN_PROGRESSRANGE, SN_PROGRESSPOS);
    std::string text = args;
    const std::string hwnd = std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(parent.Handle())));
    for (size_t at; (at = text.find("{hwnd}")) != std::string::npos;) text.replace(at, 6, hwnd);
    const TProcessResult result = RunProcess("\"" + launcher + "\" " + text, environment, 60000, onTick);
    TRun run;
    run.exitCode = result.exitCode;
    run.timedOut = result.timedOut;
    run.messages = parent.Messages();
    run.log = ReadFileBytes(log_);
    run.tempFolder = ListDir(tmp_);
    return run;
  }

  // The one temporary directory a failed run left in the private temporary folder.
  std::string LeftTempDir(const TRun &run) const {
    EXPECT_EQ(run.tempFolder.size(), 1u);
    if (run.tempFolder.size() != 1) return std::string();
    EXPECT_EQ(run.tempFolder[0].compare(0, 3, "QX_"), 0) << run.tempFolder[0];
    return tmp_ + "\\" + run.tempFolder[0];
  }

  std::string dir_, tmp_, log_;
};

// The positions the launcher must report, from the payload streams it carries: the
// bytes the reference decoder has pulled from each resource after each block, on top of
// the start value, then the closing message with twice the final counter.
TMessages ExpectedProgress(const std::string &launcher, const std::vector<std::string> &names, int32_t start) {
  TMessages expected;
  int32_t done = start;
  for (const std::string &name : names) {
    const std::string bytes = LauncherResource(launcher, name);
    const TExpandResult reference = ExpandReference(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    const int32_t begin = done;
    for (int64_t position : reference.Positions) {
      done = AddCompressed(begin, position);
      expected.emplace_back(SN_PROGRESSPOS, static_cast<uint32_t>(done));
    }
  }
  expected.emplace_back(SN_PROGRESSPOS, static_cast<uint32_t>(ClosingPosWParam(done)));
  return expected;
}

constexpr DWORD kFailed = 0xFFFFFFFF;  // exit code -1

TEST_F(Launcher, RunsCommandsInOrderFromTheTempDirAndCleansUp) {
  const std::string data(200000, 'v');
  const std::string launcher = Build(Probe("first", "sleep=300 exit=3") + "|" + Probe("second", " two  blanks") +
                                         "\r\n" + "PROBE=probe.exe\r\nData=data.txt\r\n",
                                     {ProbePayload(), {"DATA", data}});
  const TRun run = Run(launcher, "{hwnd} 1000 ignored third");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0u);

  // The second command starts only after the first has ended, although that one failed.
  EXPECT_EQ(LogValues(run.log, "start"), (std::vector<std::string>{"first", "second"}));
  const std::vector<std::string> lines = Lines(run.log);
  const auto at = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at("end first"), at("start second"));
  EXPECT_EQ(LogValues(run.log, "exit"), (std::vector<std::string>{"3", "0"}));

  // Both ran in the same fresh temporary directory, with the payloads beside them,
  // started by the quoted full path and the arguments unchanged.
  const std::vector<std::string> cwd = LogValues(run.log, "cwd");
  ASSERT_EQ(cwd.size(), 2u);
  EXPECT_EQ(cwd[0], cwd[1]);
  EXPECT_EQ(cwd[0].rfind(tmp_ + "\\QX_", 0), 0u) << cwd[0];
  EXPECT_EQ(cwd[0].substr(cwd[0].size() - 4), ".tmp");
  EXPECT_EQ(LogValues(run.log, "files")[0], "data.txt,probe.exe");
  const std::vector<std::string> cmd = LogValues(run.log, "cmd");
  ASSERT_EQ(cmd.size(), 2u);
  EXPECT_EQ(cmd[0], "\"" + cwd[0] + "\\probe.exe\" " + log_ + " first sleep=300 exit=3");
  EXPECT_EQ(cmd[1], "\"" + cwd[0] + "\\probe.exe\" " + log_ + " second  two  blanks");

  // Everything is gone afterwards.
  EXPECT_FALSE(DirExists(cwd[0]));
  EXPECT_TRUE(run.tempFolder.empty());

  // The probe program takes many blocks: every one is reported, from the start value on.
  const TMessages expected = ExpectedProgress(launcher, {"PROBE", "DATA"}, 1000);
  EXPECT_GT(expected.size(), 5u);
  EXPECT_EQ(run.messages, expected);
}

TEST_F(Launcher, BatchCommandsRunWhateverTheTemporaryPathHolds) {
  // A user name may hold '%': cmd expands %NAME% in its command line, and the batch file
  // would be looked for elsewhere (here in "...\\elsewhere\\...").
  const std::string folder = tmp_ + "\\100%VESTREL_PCT%";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string batch = "@echo batch ran %1 in %CD%>> \"" + log_ + "\"\r\n@exit /b 0\r\n";
  const std::string launcher = Build("run.bat first|" + Probe("after") + "\r\nBATCH=run.bat\r\nPROBE=probe.exe\r\n",
                                     {{"BATCH", batch}, ProbePayload()});
  const TRun run = Run(launcher, "{hwnd} 0", {{"TMP", folder}, {"TEMP", folder}, {"VESTREL_PCT", "elsewhere"}});
  ASSERT_EQ(run.exitCode, 0u);
  const std::vector<std::string> cwd = LogValues(run.log, "cwd");
  ASSERT_EQ(cwd.size(), 1u) << run.log;
  EXPECT_EQ(cwd[0].rfind(folder + "\\QX_", 0), 0u) << cwd[0];
  EXPECT_NE(run.log.find("batch ran first in " + cwd[0]), std::string::npos) << run.log;
}

// A system program by its bare name starts from the system folder, whatever of that name
// lies beside the launcher (where a bare name is looked for first), on PATH or in the
// temporary folder; a packed file of the name is the program, as it always was.
TEST_F(Launcher, SystemProgramsStartFromTheSystemFolderAlone) {
  const std::string probe = ReadFileBytes(WinPath(VESTREL_PROBE_EXE));
  WriteFileBytes(dir_ + "\\cmd.exe", probe);
  char path[32768];
  const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  const std::string planted = dir_ + (length > 0 && length < sizeof path ? ";" + std::string(path) : "");
  const std::string plant = "@copy /y probe.exe cmd.exe >nul\r\n@exit /b 0\r\n";
  const std::string launcher =
      Build("plant.bat|cmd /c echo system cmd in %CD%>> " + log_ + "|" + Probe("after") +
                "\r\nPLANT=plant.bat\r\nPROBE=probe.exe\r\n",
            {{"PLANT", plant}, ProbePayload()});
  const TRun run = Run(launcher, "{hwnd} 0", {{"TMP", tmp_}, {"TEMP", tmp_}, {"PATH", planted}});
  ASSERT_EQ(run.exitCode, 0u);
  const std::vector<std::string> cwd = LogValues(run.log, "cwd");
  ASSERT_EQ(cwd.size(), 1u) << run.log;
  // Only the system's cmd echoes; a planted probe would have logged nothing of it.
  EXPECT_NE(run.log.find("system cmd in " + cwd[0] + "\r\n"), std::string::npos) << run.log;
  EXPECT_EQ(LogValues(run.log, "start"), std::vector<std::string>{"after"}) << run.log;

  DeleteFileA(log_.c_str());
  const std::string packed = Build("cmd.exe " + log_ + " packed\r\nCMD=cmd.exe\r\n", {{"CMD", probe}});
  const TRun packedRun = Run(packed, "{hwnd} 0");
  ASSERT_EQ(packedRun.exitCode, 0u);
  EXPECT_EQ(LogValues(packedRun.log, "start"), std::vector<std::string>{"packed"});
  const std::vector<std::string> packedCwd = LogValues(packedRun.log, "cwd"), cmd = LogValues(packedRun.log, "cmd");
  ASSERT_EQ(packedCwd.size(), 1u);
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0], "\"" + packedCwd[0] + "\\cmd.exe\" " + log_ + " packed");
}

TEST_F(Launcher, ProgressBounds) {
  // Independent of the decoder: positions rise, each block's position lies within the
  // payload's stored size, and the counter ends within a few bytes of the total.
  const std::string text = "0123456789abcdef" + std::string(300000, 'x');
  const std::string launcher = Build("\r\nA=a.bin\r\nB=b.bin\r\n", {{"A", text}, {"B", "short"}});
  const int32_t start = -50;
  const TRun run = Run(launcher, "{hwnd} " + std::to_string(start));
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_GE(run.messages.size(), 3u);
  const int32_t total =
      static_cast<int32_t>(LauncherResource(launcher, "A").size() + LauncherResource(launcher, "B").size());
  int32_t last = start;
  for (size_t i = 0; i + 1 < run.messages.size(); ++i) {
    EXPECT_EQ(run.messages[i].first, SN_PROGRESSPOS);
    const int32_t position = static_cast<int32_t>(run.messages[i].second);
    EXPECT_GT(position, last);
    EXPECT_LE(position, start + total);
    last = position;
  }
  EXPECT_GE(last, start + total - 6);
  EXPECT_EQ(run.messages.back(), std::make_pair(SN_PROGRESSPOS, static_cast<uint32_t>(2 * last)));
}

TEST_F(Launcher, EmptyManifestSendsOnlyTheClosingMessage) {
  const std::string launcher = Build("", {});
  const TRun run = Run(launcher, "{hwnd} 21");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.messages, (TMessages{{SN_PROGRESSPOS, 42}}));
  EXPECT_TRUE(run.tempFolder.empty());
}

TEST_F(Launcher, CommandListEndsAtTheFirstEmptyCommand) {
  struct Case {
    std::string commands;
    std::vector<std::string> started;
  } cases[] = {
      {Probe("a") + "||" + Probe("b"), {"a"}},
      {"|" + Probe("a"), {}},
      {Probe("a") + "|", {"a"}},
  };
  for (const Case &c : cases) {
    DeleteFileA(log_.c_str());
    const TRun run = Run(Build(c.commands + "\r\nPROBE=probe.exe\r\n", {ProbePayload()}), "{hwnd} 0");
    EXPECT_EQ(run.exitCode, 0u) << c.commands;
    EXPECT_EQ(LogValues(run.log, "start"), c.started) << c.commands;
    EXPECT_TRUE(run.tempFolder.empty()) << c.commands;
  }
}

TEST_F(Launcher, NameListedTwiceIsExpandedTwiceIntoTheFirstFileName) {
  const std::string launcher =
      Build(Probe("p") + "\r\nPROBE=probe.exe\r\nDATA=one.txt\r\ndata=two.txt\r\n", {ProbePayload(), {"DATA", "d"}});
  const TRun run = Run(launcher, "{hwnd} 0");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(LogValues(run.log, "files"), (std::vector<std::string>{"one.txt,probe.exe"}));
  EXPECT_EQ(run.messages, ExpectedProgress(launcher, {"PROBE", "DATA", "DATA"}, 0));
}

TEST_F(Launcher, LeftoversStaySilently) {
  // A subdirectory made by a command, and a file still open at clean-up, stay behind
  // with the directory; the other files go, and the run still succeeds.
  struct Case {
    const char *option;
    std::vector<std::string> left;
  } cases[] = {
      {"mkdir=sub", {"sub"}}, {"hold=data.txt:3000", {"data.txt", "probe.exe"}},  // the holder runs probe.exe itself
  };
  for (const Case &c : cases) {
    RemoveTree(tmp_);
    CreateDirectoryA(tmp_.c_str(), nullptr);
    const TRun run = Run(Build(Probe("p", c.option) + "\r\nPROBE=probe.exe\r\nDATA=data.txt\r\nOTHER=other.txt\r\n",
                               {ProbePayload(), {"DATA", "data"}, {"OTHER", "other"}}),
                         "{hwnd} 0");
    EXPECT_EQ(run.exitCode, 0u) << c.option;
    const std::string left = LeftTempDir(run);
    std::vector<std::string> names = ListDir(left);
    // Deleting the image of a running program is refused on Windows and allowed by Wine.
    if (std::string(c.option).rfind("hold", 0) == 0 && names.size() == 1) names.push_back("probe.exe");
    EXPECT_EQ(names, c.left) << c.option;
  }
  Sleep(3000);  // let the holder end before the next test empties its scratch folder
}

TEST_F(Launcher, FilesHeldForAMomentAreStillCleanedUp) {
  // Another process holding a file (a scanner, a console host) for less than the
  // clean-up's bound: the launcher tries again and leaves nothing.
  const TRun run = Run(Build(Probe("p", "hold=data.txt:400") + "\r\nPROBE=probe.exe\r\nDATA=data.txt\r\n",
                             {ProbePayload(), {"DATA", "data"}}),
                       "{hwnd} 0");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(LogValues(run.log, "exit"), (std::vector<std::string>{"0"}));
  EXPECT_TRUE(run.tempFolder.empty()) << run.tempFolder.size() << " left, first " << run.tempFolder[0];
}

// Three windows' worth of text and bytes that compress unevenly: the payload reaches its
// file in pieces, and matches reach back across every piece.
std::string LargerThanTheWindow() {
  std::string data;
  uint32_t seed = 99;
  while (data.size() < 3 * static_cast<size_t>(PayloadWindowBytes)) {
    seed = seed * 1103515245 + 12345;
    if (seed >> 30)
      data += "line " + std::to_string(seed % 9973) + " of the setup data\r\n";
    else
      data += static_cast<char>(seed >> 16);
  }
  return data;
}

TEST_F(Launcher, PayloadLargerThanTheWindowArrivesWhole) {
  const std::string data = LargerThanTheWindow();
  const std::string launcher =
      Build(Probe("p") + "\r\nPROBE=probe.exe\r\nBIG=big.bin\r\n", {ProbePayload(), {"BIG", data}});
  const TRun run = Run(launcher, "{hwnd} 0");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.messages, ExpectedProgress(launcher, {"PROBE", "BIG"}, 0)) << "one position per block, as before";
  const std::string out = dir_ + "\\out";
  EXPECT_EQ(Run(launcher, "/S /X:" + out).exitCode, 0u);
  EXPECT_TRUE(ReadFileBytes(out + "\\big.bin") == data);
}

TEST_F(Launcher, FailuresEndWithMinusOneAndLeaveWhatTheyWrote) {
  const std::string good = "good payload";
  // Inside the check value (then the zero tail): one that fits the decoder's window, and
  // one that reaches its file in pieces before its check value is read.
  std::string corrupt, corruptLarge;
  for (std::string *stream : {&corrupt, &corruptLarge}) {
    const std::string launcher =
        Build("\r\nX=x\r\n", {{"X", stream == &corrupt ? "the corrupt one" : LargerThanTheWindow()}});
    *stream = LauncherResource(launcher, "X");
    ASSERT_GT(stream->size(), 8u);
    (*stream)[stream->size() - 5] ^= 0x40;
  }
  struct Case {
    const char *name;
    std::string header;
    std::vector<TPayload> payloads;
    bool hasHeader;
    bool dirLeft;                    // an empty or partial temporary directory stays
    std::vector<std::string> files;  // what it holds
    const char *lost = nullptr;      // a payload taken out after the build (build refuses to leave one out)
  } cases[] = {
      {"no HEADER", "", {}, false, false, {}},
      {"missing payload",
       Probe("p") + "\r\nA=a.txt\r\nNOPE=n.txt\r\n",
       {{"A", good}, {"NOPE", good}},
       true,
       true,
       {},
       "NOPE"},
      {"corrupt payload",
       Probe("p") + "\r\nA=a.txt\r\nB=b.txt\r\nC=c.txt\r\n",
       {{"A", good}, {"B", corrupt, true}, {"C", good}},
       true,
       true,
       {"a.txt"}},
      {"corrupt payload larger than the window: its file goes",
       Probe("p") + "\r\nA=a.txt\r\nB=b.txt\r\nC=c.txt\r\n",
       {{"A", good}, {"B", corruptLarge, true}, {"C", good}},
       true,
       true,
       {"a.txt"}},
      {"empty file name", Probe("p") + "\r\nA=a.txt\r\nB=\r\n", {{"A", good}, {"B", good}}, true, true, {"a.txt"}},
      {"program missing", "missing.exe /x\r\nA=a.txt\r\n", {{"A", good}}, true, true, {"a.txt"}},
      {"command starts with a blank", " probe.exe\r\nA=a.txt\r\n", {{"A", good}}, true, true, {"a.txt"}},
      {"LF-only manifest", Probe("p") + "\nPROBE=probe.exe\n", {ProbePayload()}, true, true, {}},
  };
  for (const Case &c : cases) {
    RemoveTree(tmp_);
    CreateDirectoryA(tmp_.c_str(), nullptr);
    DeleteFileA(log_.c_str());
    const std::string launcher = Build(c.header, c.payloads, c.hasHeader);
    if (c.lost != nullptr) {
      ASSERT_TRUE(RemoveLauncherResource(launcher, c.lost)) << c.name;
    }
    const TRun run = Run(launcher, "{hwnd} 0");
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.exitCode, kFailed) << c.name;
    EXPECT_EQ(run.log, "") << c.name << ": no command may run";
    if (c.dirLeft) {
      EXPECT_EQ(ListDir(LeftTempDir(run)), c.files) << c.name;
    } else {
      EXPECT_TRUE(run.tempFolder.empty()) << c.name;
    }
  }
}

TEST_F(Launcher, NotifyWindowZeroStillRunsSetup) {
  const TRun run = Run(Build(Probe("p") + "\r\nPROBE=probe.exe\r\n", {ProbePayload()}), "0 0");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(LogValues(run.log, "start"), (std::vector<std::string>{"p"}));
  EXPECT_TRUE(run.messages.empty());
  EXPECT_TRUE(run.tempFolder.empty());
}

TEST_F(Launcher, UnusableTemporaryFolderFails) {
  const std::string command = Probe("p") + "\r\nPROBE=probe.exe\r\n";
  // Too long: the directory made would not fit the 255 characters of the path the
  // worker keeps. GetTempFileNameA takes a folder of up to 246 characters with its
  // backslash, so the directory's path is 254 to 257 characters long.
  if (dir_.size() > 200) GTEST_SKIP() << "scratch folder too deep to build the long path: " << dir_;
  const std::string longFolder = dir_ + "\\" + std::string(245 - dir_.size() - 1, 'L');
  ASSERT_EQ(longFolder.size(), 245u);
  CreateDirectoryA(longFolder.c_str(), nullptr);
  ASSERT_TRUE(DirExists(longFolder));
  const std::string launcher = Build(command, {ProbePayload()});
  const TRun tooLong = Run(launcher, "{hwnd} 0", {{"TMP", longFolder}, {"TEMP", longFolder}});
  const std::vector<std::string> cwd = LogValues(tooLong.log, "cwd");
  if (cwd.empty()) {
    EXPECT_EQ(tooLong.exitCode, kFailed);
    EXPECT_TRUE(ListDir(longFolder).empty()) << "the directory made is removed again";
    EXPECT_TRUE(tooLong.messages.empty());
  } else {
    // A short unique number can give a path that fits; then it must have worked.
    EXPECT_LE(cwd[0].size(), 255u);
    EXPECT_EQ(tooLong.exitCode, 0u);
  }

  // No temporary file name at all (the folder does not exist): the first payload fails.
  DeleteFileA(log_.c_str());
  const std::string missing = dir_ + "\\does-not-exist";
  const TRun noName = Run(launcher, "{hwnd} 0", {{"TMP", missing}, {"TEMP", missing}});
  EXPECT_EQ(noName.exitCode, kFailed);
  EXPECT_EQ(noName.log, "");
  EXPECT_FALSE(DirExists(missing));
}

TEST_F(Launcher, HandlesThatNameNoWindowGetNoMessages) {
  // To SendMessage, 65535 is HWND_BROADCAST and -1 HWND_TOPMOST: every top-level window,
  // this test's parent among them, and a hung one anywhere would block the launcher.
  HWND gone = CreateWindowExA(0, "STATIC", "gone", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  const std::string launcher = Build(Probe("p") + "\r\nPROBE=probe.exe\r\n", {ProbePayload()});
  for (const std::string &handle :
       {std::string("65535"), std::string("$FFFF"), std::string("-1"), std::string("$FFFFFFFF"), std::string("1"),
        std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(gone)))}) {
    DeleteFileA(log_.c_str());
    const TRun run = Run(launcher, handle + " 7");
    EXPECT_FALSE(run.timedOut) << handle;
    EXPECT_EQ(run.exitCode, 0u) << handle;
    EXPECT_EQ(LogValues(run.log, "start"), (std::vector<std::string>{"p"})) << handle;
    EXPECT_TRUE(run.messages.empty()) << handle << ": " << run.messages.size() << " messages reached the parent";
    EXPECT_TRUE(run.tempFolder.empty()) << handle;
  }
}

// A payload that expands to 2,147,483,899 zero bytes, 252 more than the launcher can
// hold, with its true check value: one dynamic block whose codes make a 258-byte match
// two bits long, 2 MB in all.
std::string PayloadPastTheLimit() {
  constexpr int64_t kMatches = 8323581;
  constexpr int64_t kSize = 1 + 258 * kMatches;
  static_assert(kSize > MaxPayloadBytes && kSize - 258 <= MaxPayloadBytes, "one match past the limit");
  TTestBits w;
  w.Magic().Header(true, 2);
  w.Field(286 - 257, 5).Field(1 - 1, 5).Field(18 - 4, 4);  // HLIT, HDIST, HCLEN: 286, 1 and 18 codes
  // Code-length code lengths in their order, up to the code for length 1: the zero run
  // (18) gets 1 bit, the lengths 1 and 2 get 2 bits; canonical codes 0, 10 and 11.
  for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1})
    w.Field(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
  const auto zeros = [&](int count) { w.Code(0, 1).Field(static_cast<uint32_t>(count - 11), 7); };
  w.Code(3, 2);  // literal 0: 2 bits
  zeros(138);    // literals 1..255: none
  zeros(117);
  w.Code(3, 2);             // end of block: 2 bits
  zeros(28);                // lengths 257..284: none
  w.Code(2, 2).Code(2, 2);  // length 258 (symbol 285): 1 bit; distance 1 (symbol 0): 1 bit
  // Canonical codes: length 258 is 0, literal 0 is 10, end of block 11; distance 1 is 0.
  w.Code(2, 2);
  for (int64_t i = 0; i < kMatches; ++i) w.Code(0, 1).Code(0, 1);
  w.Code(3, 2);
  const std::vector<uint8_t> zero(1 << 20, 0);
  uint32_t crc = 0xFFFFFFFFu;
  for (int64_t left = kSize; left > 0; left -= static_cast<int64_t>(zero.size()))
    crc = CrcUpdateFast(zero.data(), static_cast<size_t>(std::min<int64_t>(left, zero.size())), crc);
  w.Check(crc);
  const std::vector<uint8_t> bytes = w.Finish();
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(Launcher, PayloadPastTheLimitFailsWithItsReason) {
  // Written as it expands, and removed when it reaches the limit; what came before stays.
  const std::string launcher = Build(Probe("p") + "\r\nPROBE=probe.exe\r\nBIG=big.bin\r\nA=a.txt\r\n",
                                     {ProbePayload(), {"BIG", PayloadPastTheLimit(), true}, {"A", "after"}});
  const TRun child = Run(launcher, "{hwnd} 0");
  EXPECT_FALSE(child.timedOut);
  EXPECT_EQ(child.exitCode, kFailed);
  EXPECT_EQ(child.log, "") << "no command may run";
  EXPECT_EQ(ListDir(LeftTempDir(child)), (std::vector<std::string>{"probe.exe"}));

  // Splash mode shows the reason and ends with 0; the payload takes no more memory than
  // the decoder's window, so a 32-bit launcher reaches the limit too.
  RemoveTree(tmp_);
  CreateDirectoryA(tmp_.c_str(), nullptr);
  std::string text;
  const TRun splash = Run(launcher, "", {}, [&](DWORD processId) {
    if (HWND box = FindProcessWindow(processId, "#32770", "Error")) {
      if (text.empty()) text = MessageBoxText(box);
      PressOk(box);
    }
  });
  EXPECT_FALSE(splash.timedOut);
  EXPECT_EQ(splash.exitCode, 0u);
  EXPECT_EQ(text, "Payload expands past 2147483647 bytes");
  EXPECT_EQ(ListDir(LeftTempDir(splash)), (std::vector<std::string>{"probe.exe"}));
}

// Sets an environment variable of this process for one scope, from UTF-8.
class TScopedVariable {
public:
  TScopedVariable(const wchar_t *name, const std::string &value) : name_(name) {
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length > 0) {
      old_.resize(length);
      had_ = GetEnvironmentVariableW(name, old_.data(), length) + 1 == length;
    }
    SetEnvironmentVariableW(name, TWideText(value).c_str());
  }
  ~TScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.data() : nullptr); }

private:
  const wchar_t *name_;
  std::vector<wchar_t> old_;
  bool had_ = false;
};

TEST_F(Launcher, TemporaryFolderOutsideTheAnsiCodePage) {
  // A user name in another script than the system's; GetTempPathA would give "??".
  const std::string folder = Utf8FromAnsi(tmp_) + "\\\u65E5\u672C";
  if (Utf8FromAnsi(AnsiFromUtf8(folder)) == folder) GTEST_SKIP() << "the ANSI code page holds the folder's name";
  struct Case {
    const char *name;
    std::string header;
    DWORD exitCode;
    std::vector<std::string> started;
    std::vector<std::string> left;  // in the one directory a failed run leaves
  } cases[] = {
      {"setup runs", Probe("p") + "\r\nPROBE=probe.exe\r\nDATA=data.txt\r\n", 0, {"p"}, {}},
      {"program missing",
       "missing.exe\r\nPROBE=probe.exe\r\nDATA=data.txt\r\n",
       kFailed,
       {},
       {"data.txt", "probe.exe"}},
  };
  for (const Case &c : cases) {
    RemoveTree(tmp_);
    CreateDirectoryA(tmp_.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(TWideText(folder).c_str(), nullptr));
    DeleteFileA(log_.c_str());
    const std::string launcher = Build(c.header, {ProbePayload(), {"DATA", "data"}});
    TRun run;
    {
      // Set here and inherited: an ANSI environment block could not hold the name.
      TScopedVariable tmp(L"TMP", folder), temp(L"TEMP", folder);
      run = RunWith(launcher, "{hwnd} 0", "");
    }
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(LogValues(run.log, "start"), c.started) << c.name;
    const std::vector<std::string> made = ListDirUtf8(folder);
    if (c.left.empty()) {
      EXPECT_TRUE(made.empty()) << c.name << ": cleaned up";
      // It ran in a directory of that folder (its ANSI view shows '?' for what it cannot hold).
      const std::vector<std::string> cwd = LogValues(run.log, "cwd");
      ASSERT_EQ(cwd.size(), 1u) << c.name;
      EXPECT_EQ(cwd[0].rfind(AnsiFromUtf8(folder) + "\\QX_", 0), 0u) << cwd[0];
      EXPECT_EQ(LogValues(run.log, "files"), (std::vector<std::string>{"data.txt,probe.exe"}));
      EXPECT_EQ(run.messages, ExpectedProgress(launcher, {"PROBE", "DATA"}, 0)) << c.name;
    } else {
      ASSERT_EQ(made.size(), 1u) << c.name;
      EXPECT_EQ(made[0].compare(0, 3, "QX_"), 0) << c.name;
      EXPECT_EQ(ListDirUtf8(folder + "\\" + made[0]), c.left) << c.name;
    }
  }
  RemoveTree(tmp_);
}

// Where the launcher image's code lies: [start, end) relative to the image base.
std::pair<uint32_t, uint32_t> CodeSection(const std::string &image) {
  uint32_t peOffset, virtualSize, virtualAddress;
  uint16_t sections, optionalSize;
  std::memcpy(&peOffset, image.data() + 0x3C, 4);
  std::memcpy(&sections, image.data() + peOffset + 6, 2);
  std::memcpy(&optionalSize, image.data() + peOffset + 20, 2);
  for (uint16_t i = 0; i < sections; ++i) {
    const char *header = image.data() + peOffset + 24 + optionalSize + 40 * i;
    if (std::strncmp(header, ".text", 8) != 0) continue;
    std::memcpy(&virtualSize, header + 8, 4);
    std::memcpy(&virtualAddress, header + 12, 4);
    return {virtualAddress, virtualAddress + virtualSize};
  }
  return {0, 0};
}

TEST_F(Launcher, BadArgumentsGetTheDefaultErrorReport) {
  const std::string launcher = Build(Probe("p") + "\r\nPROBE=probe.exe\r\n", {ProbePayload()});
  const std::pair<uint32_t, uint32_t> code = CodeSection(ReadFileBytes(launcher));
  ASSERT_LT(code.first, code.second);
  struct Case {
    const char *args;
    const char *quoted;
  } cases[] = {
      {"{hwnd}", ""},  // one argument: the missing 2nd is empty
      {"x y", "y"},    // both bad: the 2nd is converted first
      {"abc 5", "abc"}, {"{hwnd} $100000000", "$100000000"}, {"{hwnd} \"1 \"", "1 "},  // nothing may follow the number
  };
  for (const Case &c : cases) {
    std::string text;
    const TRun run = Run(launcher, c.args, {}, [&](DWORD processId) {
      if (HWND box = FindProcessWindow(processId, "#32770", "Application Error")) {
        if (text.empty()) text = MessageBoxText(box);
        PressOk(box);
      }
    });
    EXPECT_FALSE(run.timedOut) << c.args;
    EXPECT_EQ(run.exitCode, 1u) << c.args;
    const std::string head = "Exception EConvertError in module launcher.exe at ";
    const std::string tail = std::string(".\n'") + c.quoted + "' is not a valid integer value.";
    ASSERT_EQ(text.size(), head.size() + 8 + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size() + 8), tail);
    const std::string hex = text.substr(head.size(), 8);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    const uint32_t offset = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    EXPECT_GE(offset, code.first) << "the raising code lies in the launcher's code section";
    EXPECT_LT(offset, code.second);
    // Nothing else happened: no directory, no message, no command.
    EXPECT_TRUE(run.tempFolder.empty());
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(run.log, "");
  }
}

}  // namespace

namespace {

std::string VersionString(const std::vector<char> &block, const char *name) {
  char *value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length)) return "?";
  return std::string(value, length > 0 && value[length - 1] == '\0' ? length - 1 : length);
}

TEST(Stub, VersionBlockAndIcon) {
  const std::string stub = StubUnderTest();
  DWORD ignored = 0;
  std::vector<char> block(GetFileVersionInfoSizeA(stub.c_str(), &ignored));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoA(stub.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x0000001Eu);
  EXPECT_EQ(VersionString(block, "FileDescription"), "Engine Setup");
  EXPECT_EQ(VersionString(block, "OriginalFilename"), "SetVestrel.exe");
  EXPECT_EQ(VersionString(block, "FileVersion"), "1.1.0.30");

  // An icon of its own, and no manifest: the packaging tool adds HEADER.
  HMODULE module = LoadLibraryExA(stub.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */), nullptr);
  EXPECT_EQ(FindResourceA(module, "HEADER", MAKEINTRESOURCEA(10)), nullptr);
  FreeLibrary(module);
}

}  // namespace

// Runs with switches, as an administrator's script or a user at a prompt starts them:
// exit codes, standard output and error, the log, message boxes and windows.
namespace {


struct TSwitchRun {
  DWORD exitCode = 0;
  bool timedOut = false;
  std::string log, out, err;        // the probes' log; the launcher's standard output and error
  std::string boxText, boxCaption;  // a message box the launcher showed (closed with OK)
  bool boxOverSplash = false;       // ... owned by the splash dialog
  std::vector<std::string> tempFolder;
  std::vector<std::string> windows;  // visible windows the run showed (see RunWith)
};

constexpr DWORD kLaunchFailed = 1603, kBadSwitch = 2;

class SwitchRuns : public Launcher {
protected:
  // Runs launcher with args, with standard output and error in files (withStd) or with
  // none. Windows the run showed: any visible top-level window of the launcher, and any
  // new one whose title names this test's temporary folder (a console window takes its
  // program's path as title); windows of tests that run beside this one are neither.
  TSwitchRun RunWith(const std::string &launcher, const std::string &args, bool withStd = false) {
    const std::vector<HWND> before = VisibleTopLevelWindows();
    const TStdFiles files = {dir_ + "\\stdout.txt", dir_ + "\\stderr.txt"};
    DeleteFileA(files.out.c_str());
    DeleteFileA(files.err.c_str());
    TSwitchRun run;
    const TProcessResult result = RunProcess(
        "\"" + launcher + "\" " + args, EnvironmentWith({{"TMP", tmp_}, {"TEMP", tmp_}}), 60000,
        [&](DWORD processId) {
          for (HWND window : VisibleTopLevelWindows()) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            const bool ours = owner == processId || (std::find(before.begin(), before.end(), window) == before.end() &&
                                                     WindowText(window).find(tmp_) != std::string::npos);
            const std::string name = DescribeWindow(window);
            if (ours && std::find(run.windows.begin(), run.windows.end(), name) == run.windows.end())
              run.windows.push_back(name);
          }
          if (HWND box = FindMessageBox(processId)) {
            if (run.boxText.empty()) {
              run.boxText = MessageBoxText(box);
              run.boxCaption = WindowText(box);
              HWND owner = GetWindow(box, GW_OWNER);
              run.boxOverSplash = owner != nullptr && GetDlgItem(owner, IDC_PROGRESS) != nullptr;
            }
            PressOk(box);
          }
        },
        withStd ? &files : nullptr);
    run.exitCode = result.exitCode;
    run.timedOut = result.timedOut;
    run.log = ReadFileBytes(log_);
    run.out = ReadFileBytes(files.out);
    run.err = ReadFileBytes(files.err);
    run.tempFolder = ListDir(tmp_);
    return run;
  }

  void ResetFolders() {
    RemoveTree(tmp_);
    CreateDirectoryA(tmp_.c_str(), nullptr);
    DeleteFileA(log_.c_str());
  }

  // The system's text for error code, as a failed start quotes it.
  static std::string SystemText(DWORD code) {
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    const std::string result = text != nullptr ? text : "";
    LocalFree(text);
    return result;
  }
};

TEST_F(SwitchRuns, SilentRunsShowNothingAndExitWithTheOutcome) {
  std::string corrupt = LauncherResource(Build("\r\nX=x\r\n", {{"X", "the corrupt one"}}), "X");
  corrupt[corrupt.size() - 5] ^= 0x40;
  const std::string missing = "Cannot run setup of Vestrel\r\n" + SystemText(ERROR_FILE_NOT_FOUND) + " (2)\r\n";
  struct Case {
    const char *name;
    std::string commands;
    std::vector<TPayload> payloads;
    DWORD exitCode;
    std::vector<std::string> started;
    std::string err;  // standard error, when it is given one
  } cases[] = {
      {"every command succeeds", Probe("a", "sleep=300") + "|" + Probe("b"), {ProbePayload()}, 0, {"a", "b"}, ""},
      {"the first code that is no success, and no command after it",
       Probe("a") + "|" + Probe("b", "exit=7 sleep=300") + "|" + Probe("c", "exit=3"),
       {ProbePayload()},
       7,
       {"a", "b"},
       ""},
      {"a program that cannot start, after a reboot request",
       Probe("a", "exit=3010") + "|missing.exe /x",
       {ProbePayload()},
       kLaunchFailed,
       {"a"},
       missing},
      {"a corrupt payload", Probe("a"), {ProbePayload(), {"BAD", corrupt, true}}, kLaunchFailed, {}, "CRC error\r\n"},
  };
  for (const Case &c : cases) {
    const std::string entries =
        "\r\nPROBE=probe.exe" + std::string(c.payloads.size() > 1 ? "\r\nBAD=bad.bin" : "") + "\r\n";
    const std::string launcher = Build(c.commands + entries, c.payloads);
    for (bool withStd : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (withStd ? ", with standard handles" : ", without"));
      ResetFolders();
      const TSwitchRun run = RunWith(launcher, "/S", withStd);
      ASSERT_FALSE(run.timedOut) << "waited for something: a box?";
      EXPECT_EQ(run.exitCode, c.exitCode);
      EXPECT_EQ(LogValues(run.log, "start"), c.started);
      for (const std::string &console : LogValues(run.log, "console")) EXPECT_EQ(console, "no window");
      EXPECT_TRUE(run.windows.empty()) << run.windows[0];
      EXPECT_EQ(run.boxText, "");
      EXPECT_TRUE(run.tempFolder.empty()) << "a silent run leaves no temporary directory, failed or not";
      EXPECT_EQ(run.err, withStd ? c.err : "");
      EXPECT_EQ(run.out, "");
    }
  }
  // The same command in child mode opens a console window: the checks above can see one.
  ResetFolders();
  const TSwitchRun child = RunWith(Build(Probe("a", "sleep=500") + "\r\nPROBE=probe.exe\r\n", {ProbePayload()}), "0 0");
  EXPECT_EQ(LogValues(child.log, "console"), (std::vector<std::string>{"window"}));
  EXPECT_FALSE(child.windows.empty()) << "the console window of a child-mode run";
}

TEST_F(SwitchRuns, TheLogTellsEachPayloadCommandAndTheFailure) {
  const std::string data(5000, 'd');
  const std::string launcher =
      Build(Probe("a", "exit=3010") + "|" + Probe("b") + "|missing.exe\r\nPROBE=probe.exe\r\nDATA=data.txt\r\n",
            {ProbePayload(), {"DATA", data}});
  const std::string logFile = dir_ + "\\run log.txt";
  const TSwitchRun run = RunWith(launcher, "/S \"/L:" + logFile + "\"");
  EXPECT_EQ(run.exitCode, kLaunchFailed);
  const std::string text = ReadFileBytes(logFile);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0].rfind("Started ", 0), 0u);
  EXPECT_NE(lines[0].find("\"" + launcher + "\" /S \"/L:" + logFile + "\"\r"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("Package checked: ", 0), 0u) << lines[1];  // with the milliseconds it took
  const std::string dirLine = "Directory: " + tmp_ + "\\QX_";
  ASSERT_EQ(lines[2].rfind(dirLine, 0), 0u) << lines[2];
  const std::string dir = lines[2].substr(11, lines[2].size() - 12);  // without "Directory: " and the CR
  const std::string probe = ReadFileBytes(WinPath(VESTREL_PROBE_EXE));
  const std::string rest =
      "Payload PROBE: " + dir + "probe.exe, " + std::to_string(probe.size()) + " bytes (" +
      std::to_string(LauncherResource(launcher, "PROBE").size()) + " stored)\r\n" + "Payload DATA: " + dir +
      "data.txt, 5000 bytes (" + std::to_string(LauncherResource(launcher, "DATA").size()) + " stored)\r\n" +
      "Command: " + Probe("a", "exit=3010") + "\r\nExit code: 3010\r\n" + "Command: " + Probe("b") + "\r\nExit code: 0\r\n" +
      "Command: missing.exe\r\n" + "Failed: Cannot run setup of Vestrel\r\n" + SystemText(ERROR_FILE_NOT_FOUND) +
      " (2)\r\n" + "Finished: exit code 1603\r\n";
  EXPECT_EQ(text.substr(text.find("\r\n", text.find("Directory: ")) + 2), rest);

  // A log that cannot be made: nothing happens, and the reason goes to standard error.
  ResetFolders();
  const TSwitchRun noLog = RunWith(launcher, "/S \"/L:" + dir_ + "\\no such folder\\x.log\"", true);
  EXPECT_EQ(noLog.exitCode, kLaunchFailed);
  EXPECT_EQ(noLog.err.rfind("Cannot create log file " + dir_ + "\\no such folder\\x.log: ", 0), 0u) << noLog.err;
  EXPECT_EQ(noLog.log, "");
  EXPECT_TRUE(noLog.tempFolder.empty());
}

TEST_F(SwitchRuns, ExtractOnlyWritesTheFilesAndRunsNothing) {
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 % 251);
  const std::string launcher =
      Build(Probe("a") + "\r\nPROBE=probe.exe\r\nDATA=data.bin\r\n", {ProbePayload(), {"DATA", data}});
  const std::string probe = ReadFileBytes(WinPath(VESTREL_PROBE_EXE));
  auto expectFiles = [&](const std::string &target) {
    EXPECT_EQ(ListDir(target), (std::vector<std::string>{"data.bin", "probe.exe"}));
    EXPECT_TRUE(ReadFileBytes(target + "\\data.bin") == data);
    EXPECT_TRUE(ReadFileBytes(target + "\\probe.exe") == probe);
  };

  // Silent, into folders that do not exist yet (one with a blank), with a log.
  const std::string target = dir_ + "\\out\\a b\\c";
  const TSwitchRun silent = RunWith(launcher, "/S \"/X:" + target + "\" /L:" + dir_ + "\\x.log", true);
  EXPECT_EQ(silent.exitCode, 0u) << silent.err;
  expectFiles(target);
  EXPECT_EQ(silent.log, "") << "no command runs";
  EXPECT_TRUE(silent.tempFolder.empty()) << "the temporary folder is not touched";
  EXPECT_TRUE(silent.windows.empty()) << silent.windows[0];
  EXPECT_NE(ReadFileBytes(dir_ + "\\x.log").find("\r\nDirectory: " + target + "\\\r\n"), std::string::npos);

  // Again into the same folder (a trailing backslash, a file changed meanwhile): replaced.
  WriteFileBytes(target + "\\data.bin", "changed");
  EXPECT_EQ(RunWith(launcher, "/S /X:\"" + target + "\\\\\"").exitCode, 0u);
  expectFiles(target);

  // Shown: the splash window with its progress, which closes by itself.
  const TSwitchRun shown = RunWith(launcher, "/X:" + dir_ + "\\shown");
  EXPECT_EQ(shown.exitCode, 0u);
  expectFiles(dir_ + "\\shown");
  EXPECT_EQ(shown.boxText, "");
  EXPECT_EQ(shown.log, "");

  // A file where the folder should be: refused, silently or in a box over the splash.
  const std::string file = dir_ + "\\a file";
  WriteFileBytes(file, "keep");
  const std::string refusal = "Cannot extract into " + file + ": it is a file, not a directory";
  const TSwitchRun refusedSilently = RunWith(launcher, "/S \"/X:" + file + "\"", true);
  EXPECT_EQ(refusedSilently.exitCode, kLaunchFailed);
  EXPECT_EQ(refusedSilently.err, refusal + "\r\n");
  EXPECT_EQ(refusedSilently.boxText, "");
  const TSwitchRun refusedInABox = RunWith(launcher, "\"/X:" + file + "\"");
  EXPECT_EQ(refusedInABox.exitCode, kLaunchFailed);
  EXPECT_EQ(refusedInABox.boxText, refusal);
  EXPECT_TRUE(refusedInABox.boxOverSplash) << "the splash is shown, and owns the box";
  EXPECT_EQ(ReadFileBytes(file), "keep");
  EXPECT_EQ(refusedInABox.log, "");
}

TEST_F(SwitchRuns, NamesThatLeaveTheFolderOrNameADeviceAreRefusedBeforeAnythingIsWritten) {
  // The packaging tool refuses such a manifest: the names are put into a launcher it
  // built (same length, in the manifest's bytes), as a hostile or damaged file has them.
  const struct {
    const char *name, *error;
  } cases[] = {
      {"..\\out.txt", "The file name ..\\out.txt would leave the folder it is written to"},
      {"../out.txt", "The file name ../out.txt would leave the folder it is written to"},
      {"C:\\out.txt", "The file name C:\\out.txt would leave the folder it is written to"},
      {"data:stream", "The file name data:stream would leave the folder it is written to"},
      {"nul .txt", "The file name nul .txt names a device"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ResetFolders();
    RemoveTree(dir_ + "\\x");
    const std::string placeholder(std::strlen(c.name), 'q');
    const std::string launcher = Build(Probe("a") + "\r\nPROBE=probe.exe\r\nDATA=" + placeholder + "\r\n",
                                       {ProbePayload(), {"DATA", "data"}});
    std::string bytes = ReadFileBytes(launcher);
    const size_t at = bytes.find("DATA=" + placeholder);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 5, placeholder.size(), c.name);
    WriteFileBytes(launcher, bytes);
    ASSERT_TRUE(ResealLauncher(launcher)) << "a hostile file carries a check value that matches";

    // Extracting: nothing written, in the folder or beside it.
    const std::string target = dir_ + "\\x\\in";
    const TSwitchRun extract = RunWith(launcher, "/S \"/X:" + target + "\"", true);
    EXPECT_EQ(extract.exitCode, kLaunchFailed);
    EXPECT_EQ(extract.err, std::string(c.error) + "\r\n");
    EXPECT_TRUE(ListDir(target).empty());
    EXPECT_EQ(ListDir(dir_ + "\\x"), std::vector<std::string>{"in"});
    // Running: nothing written, nothing run.
    const TSwitchRun run = RunWith(launcher, "/S", true);
    EXPECT_EQ(run.exitCode, kLaunchFailed);
    EXPECT_EQ(run.err, std::string(c.error) + "\r\n");
    EXPECT_EQ(run.log, "");
    EXPECT_TRUE(run.tempFolder.empty()) << "a silent run removes its folder";
  }
}

TEST_F(SwitchRuns, AFileInTheWayIsReplacedNotWrittenThrough) {
  // A hard link planted in the /X folder under a payload's name, to a file of someone
  // else's: opened and emptied, it would carry the payload into that file.
  const std::string launcher = Build(Probe("a") + "\r\nPROBE=probe.exe\r\nDATA=data.bin\r\n",
                                     {ProbePayload(), {"DATA", "the payload"}});
  const std::string target = dir_ + "\\planted";
  RemoveTree(target);
  CreateDirectoryA(target.c_str(), nullptr);
  WriteFileBytes(dir_ + "\\victim.txt", "not yours");
  DeleteFileA((target + "\\data.bin").c_str());
  ASSERT_TRUE(CreateHardLinkA((target + "\\data.bin").c_str(), (dir_ + "\\victim.txt").c_str(), nullptr));
  const TSwitchRun run = RunWith(launcher, "/S \"/X:" + target + "\"", true);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(ReadFileBytes(target + "\\data.bin"), "the payload");
  EXPECT_EQ(ReadFileBytes(dir_ + "\\victim.txt"), "not yours");
}

// Where the loader finds a resource's bytes in the launcher mapped as data.
const void *ResourceAddress(HMODULE module, const char *name) {
  HRSRC info = FindResourceA(module, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL data = info ? LoadResource(module, info) : nullptr;
  return data ? LockResource(data) : nullptr;
}

TEST_F(SwitchRuns, FilesOfTheSameBytesAreStoredOnceAndWrittenUnderEachName) {
  // An installer that is a copy of the app, and a data file twice: three payload names,
  // two of them the bytes of another, each expanded into its own file.
  std::string app(150000, '\0');
  for (size_t i = 0; i < app.size(); ++i) app[i] = static_cast<char>(i * 7919 % 253);
  const std::string launcher =
      Build(Probe("p") +
                "\r\nPROBE=probe.exe\r\nAPP=app.exe\r\nLEVEL=level.dat\r\nSETUP=setup.exe\r\n"
                "LEVEL2=level2.dat\r\n",
            {ProbePayload(), {"APP", app}, {"LEVEL", "map"}, {"SETUP", app}, {"LEVEL2", "map"}});
  HMODULE module = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ResourceAddress(module, "SETUP"), ResourceAddress(module, "APP")) << "one copy of the bytes";
  EXPECT_EQ(ResourceAddress(module, "LEVEL2"), ResourceAddress(module, "LEVEL"));
  EXPECT_NE(ResourceAddress(module, "LEVEL"), ResourceAddress(module, "APP"));
  FreeLibrary(module);

  // Child mode: every entry counts its payload's bytes, shared or not, in manifest order.
  const TRun child = Run(launcher, "{hwnd} 100");
  EXPECT_EQ(child.exitCode, 0u);
  EXPECT_EQ(LogValues(child.log, "files"),
            (std::vector<std::string>{"app.exe,level.dat,level2.dat,probe.exe,setup.exe"}));
  EXPECT_EQ(child.messages, ExpectedProgress(launcher, {"PROBE", "APP", "LEVEL", "SETUP", "LEVEL2"}, 100));

  ResetFolders();
  const TSwitchRun silent = RunWith(launcher, "/S");
  EXPECT_EQ(silent.exitCode, 0u);
  EXPECT_EQ(LogValues(silent.log, "files"), LogValues(child.log, "files"));
  EXPECT_TRUE(silent.tempFolder.empty());

  const std::string target = dir_ + "\\extracted";
  const TSwitchRun extracted = RunWith(launcher, "/S \"/X:" + target + "\"", true);
  EXPECT_EQ(extracted.exitCode, 0u) << extracted.err;
  EXPECT_EQ(ListDir(target),
            (std::vector<std::string>{"app.exe", "level.dat", "level2.dat", "probe.exe", "setup.exe"}));
  EXPECT_TRUE(ReadFileBytes(target + "\\app.exe") == app);
  EXPECT_TRUE(ReadFileBytes(target + "\\setup.exe") == app);
  EXPECT_EQ(ReadFileBytes(target + "\\level2.dat"), "map");
}

TEST_F(SwitchRuns, HelpAndRefusedSwitches) {
  const std::string launcher = Build(Probe("a") + "\r\nPROBE=probe.exe\r\n", {ProbePayload()});
  const std::string help = SwitchHelpText("launcher.exe");
  struct Case {
    const char *args;
    bool withStd;
    DWORD exitCode;
    std::string out, err, box;
  } cases[] = {
      {"/?", true, 0, help, "", ""},
      {"/?", false, 0, "", "", help},  // asked for: a box when there is no console
      // A refusal never shows a box: an unattended run would wait for ever.
      {"/Q", true, kBadSwitch, "", "Unknown switch: /Q\r\n\r\n" + help, ""},
      {"/Q", false, kBadSwitch, "", "", ""},
      {"/S /Q", false, kBadSwitch, "", "", ""},
      {"/L:x.log", false, kBadSwitch, "", "", ""},
      {"/S 12", false, kBadSwitch, "", "", ""},
      // /P shows the progress but nothing that waits: its help goes to standard output only.
      {"/P /?", true, 0, help, "", ""},
      {"/p /?", false, 0, "", "", ""},
      {"/P /S", true, kBadSwitch, "", "/P and /S exclude each other: give one of them.\r\n\r\n" + help, ""},
      {"/s /L:x.log /p", false, kBadSwitch, "", "", ""},
      // Switches of other styles are no child-mode numbers: refused the same way.
      {"-s", true, kBadSwitch, "", "Unknown switch: -s\r\n\r\n" + help, ""},
      {"--silent", false, kBadSwitch, "", "", ""},
      {"-S", false, kBadSwitch, "", "", ""},
      {"12 /S", true, kBadSwitch, "", "Unknown switch: /S\r\n\r\n" + help, ""},
      // A fullwidth quotation mark stays in its argument (the ANSI command line would
      // turn it into '"', and /X:OUT into a switch that skips the setup with exit 0).
      {"/S \uFF02/X:OUT\uFF02", false, kBadSwitch, "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.args) + (c.withStd ? ", with standard handles" : ""));
    ResetFolders();
    const TSwitchRun run = RunWith(launcher, c.args, c.withStd);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.boxText, c.box);
    if (!c.box.empty()) {
      EXPECT_EQ(run.boxCaption, "Setup");
    }
    EXPECT_EQ(run.log, "") << "nothing runs";
    EXPECT_TRUE(run.tempFolder.empty());
    if (c.box.empty()) {
      EXPECT_TRUE(run.windows.empty()) << run.windows.front();
    }
  }

  EXPECT_EQ(GetFileAttributesA("OUT"), INVALID_FILE_ATTRIBUTES) << "extracted through a smuggled /X";

  // A log named on a refused line gets the reason and the usage.
  ResetFolders();
  const std::string logFile = dir_ + "\\refused.log";
  DeleteFileA(logFile.c_str());
  const TSwitchRun run = RunWith(launcher, "-s /L:\"" + logFile + "\"");
  EXPECT_EQ(run.exitCode, kBadSwitch);
  const std::string log = ReadFileBytes(logFile);
  EXPECT_NE(log.find("Unknown switch: -s\r\n\r\n" + help), std::string::npos) << log;
}

TEST_F(SwitchRuns, BrandedLauncherCarriesTheVendorsNamesIconAndManifest) {
  const std::string options =
      "--company \"Acme Ltd\" --product \"Acme Suite\" --description \"Acme Suite Setup\" "
      "--copyright \"(C) 2026 Acme\" --original-filename AcmeSetup.exe --file-version 2.1.0.7 "
      "--product-version 2.1 --product-in-errors --icon \"" +
      WinPath(VESTREL_TEST_ICO) +
      "\" "
      "--execution-level asInvoker --dpi-aware --visual-styles";
  const std::string launcher =
      BuildLauncher(dir_, Probe("a") + "|missing.exe\r\nPROBE=probe.exe\r\n", {ProbePayload()}, true, options);

  DWORD ignored = 0;
  std::vector<char> block(GetFileVersionInfoSizeA(launcher.c_str(), &ignored));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoA(launcher.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  const struct {
    const char *name, *value;
  } strings[] = {
      {"CompanyName", "Acme Ltd"},
      {"ProductName", "Acme Suite"},
      {"FileDescription", "Acme Suite Setup"},
      {"LegalCopyright", "(C) 2026 Acme"},
      {"OriginalFilename", "AcmeSetup.exe"},
      {"InternalName", "AcmeSetup"},
      {"FileVersion", "2.1.0.7"},
      {"ProductVersion", "2.1"},
  };
  for (const auto &s : strings) EXPECT_EQ(VersionString(block, s.name), s.value) << s.name;
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000007u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);

  HMODULE module = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // The icon file's one image, in the group Explorer shows.
  HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(static_cast<const uint16_t *>(LockResource(LoadResource(module, group)))[2], 1) << "images in the group";
  HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
  ASSERT_NE(manifest, nullptr);
  const std::string xml(static_cast<const char *>(LockResource(LoadResource(module, manifest))),
                        SizeofResource(module, manifest));
  for (const char *part : {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", ">true</dpiAware>",
                           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  FreeLibrary(module);

  // The loader takes the manifest (a bad one would stop the start); the product names the
  // failure and the launcher's own boxes.
  const TSwitchRun run = RunWith(launcher, "/S", true);
  EXPECT_EQ(run.exitCode, kLaunchFailed);
  EXPECT_EQ(LogValues(run.log, "start"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(run.err.rfind("Cannot run setup of Acme Suite\r\n", 0), 0u) << run.err;
  EXPECT_EQ(RunWith(launcher, "/?").boxCaption, "Acme Suite");

  // Without the options: no manifest, as the stub has none.
  HMODULE plain = LoadLibraryExA(Build(Probe("a") + "\r\nPROBE=probe.exe\r\n", {ProbePayload()}).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(FindResourceA(plain, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr);
  FreeLibrary(plain);
}


TEST_F(SwitchRuns, TheExitCodeIsTheFirstFailureOrTheStrongestRebootRequest) {
  // A reboot request is a success: it must not hide a later failure, which ends the run.
  struct Case {
    const char *name;
    std::string options;  // of vestrelpack build
    std::vector<std::string> exits;  // probe a, b, c's exit codes
    DWORD exitCode;
    std::vector<std::string> started;
  } cases[] = {
      {"3010 then 1603: the failure, and c never starts", "", {"3010", "1603", "0"}, 1603, {"a", "b"}},
      {"0, 3010, 1641: the strongest reboot request", "", {"0", "3010", "1641"}, 1641, {"a", "b", "c"}},
      {"1641 first still outranks a later 3010", "", {"1641", "3010", "1707"}, 1641, {"a", "b", "c"}},
      {"1618 (retry later) is no success", "", {"1618", "0", "0"}, 1618, {"a"}},
      {"a vendor's success code counts as 0", "--success-codes 0,5", {"5", "0", "5"}, 0, {"a", "b", "c"}},
      {"the vendor's list replaces the default one", "--success-codes 0,5", {"0", "3010", "0"}, 3010, {"a", "b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = Probe("a", "exit=" + c.exits[0]) + "|" + Probe("b", "exit=" + c.exits[1]) + "|" +
                               Probe("c", "exit=" + c.exits[2]) + "\r\nPROBE=probe.exe\r\n";
    const std::string launcher = BuildLauncher(dir_, header, {ProbePayload()}, true, c.options);
    ResetFolders();
    const std::string logFile = dir_ + "\\run.log";
    DeleteFileA(logFile.c_str());
    const TSwitchRun run = RunWith(launcher, "/S /L:" + logFile, true);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(LogValues(run.log, "start"), c.started);
    EXPECT_EQ(run.err, "") << "a setup program's code is no failure of the launcher";
    EXPECT_TRUE(run.tempFolder.empty()) << "cleaned up as after any run";
    const std::string log = ReadFileBytes(logFile);
    EXPECT_NE(log.find("Finished: exit code " + std::to_string(c.exitCode) + "\r\n"), std::string::npos) << log;
    // Every command that did not start is named in the log.
    const bool stopped = c.started.size() < 3;
    EXPECT_EQ(log.find("Not started: " + Probe("c", "exit=" + c.exits[2]) + "\r\n") != std::string::npos, stopped)
        << log;
    if (c.started.size() == 1) {
      EXPECT_NE(log.find("Not started: " + Probe("b", "exit=" + c.exits[1]) + "\r\n"), std::string::npos) << log;
    }
  }

  // Child mode runs every command, and its exit code tells nothing of theirs, as always.
  const std::string launcher = Build(Probe("a", "exit=3010") + "|" + Probe("b", "exit=1603") + "|" + Probe("c") +
                                         "\r\nPROBE=probe.exe\r\n",
                                     {ProbePayload()});
  ResetFolders();
  const TRun child = Run(launcher, "{hwnd} 0");
  EXPECT_EQ(child.exitCode, 0u);
  EXPECT_EQ(LogValues(child.log, "start"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SwitchRuns, ALauncherBuiltNeverToBeAChildRefusesWhatIsNoSwitch) {
  const std::string header = Probe("a") + "\r\nPROBE=probe.exe\r\n";
  const std::string never = BuildLauncher(dir_, header, {ProbePayload()}, true, "--never-child");
  const std::string neverCopy = dir_ + "\\never.exe";
  ASSERT_TRUE(CopyFileA(never.c_str(), neverCopy.c_str(), FALSE));
  const std::string help = SwitchHelpText("never.exe");
  struct Case {
    const char *args;
    bool withStd;
    std::string err;
  } cases[] = {
      {"12345", true, "Not a switch: \"12345\"\r\n\r\n" + help},
      {"12345", false, ""},
      {"0 0", true, "Not a switch: \"0\"\r\n\r\n" + help},
      {"0 0", false, ""},
      {"INSTALLDIR=x", true, "Not a switch: \"INSTALLDIR=x\"\r\n\r\n" + help},
      {"INSTALLDIR=x", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.args) + (c.withStd ? ", with standard handles" : ""));
    ResetFolders();
    const TSwitchRun run = RunWith(neverCopy, c.args, c.withStd);
    ASSERT_FALSE(run.timedOut) << "waited for something: a box?";
    EXPECT_EQ(run.exitCode, kBadSwitch);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.boxText, "") << "no box of any kind";
    EXPECT_TRUE(run.windows.empty()) << run.windows.front();
    EXPECT_EQ(run.log, "") << "nothing runs";
    EXPECT_TRUE(run.tempFolder.empty());
  }

  // A log named on the line gets the refusal and the usage.
  ResetFolders();
  const std::string logFile = dir_ + "\\refused.log";
  DeleteFileA(logFile.c_str());
  const TSwitchRun logged = RunWith(neverCopy, "INSTALLDIR=x \"/L:" + logFile + "\"");
  EXPECT_EQ(logged.exitCode, kBadSwitch);
  EXPECT_NE(ReadFileBytes(logFile).find("\r\n\r\n" + help), std::string::npos) << ReadFileBytes(logFile);

  // Its switches work as in any launcher.
  ResetFolders();
  const TSwitchRun silent = RunWith(neverCopy, "/S");
  EXPECT_EQ(silent.exitCode, 0u);
  EXPECT_EQ(LogValues(silent.log, "start"), std::vector<std::string>{"a"});

  // The default launcher keeps child mode: its two numbers run the setup, and a lone
  // argument that is no number ends in the default error report, closed here with OK.
  const std::string child = Build(header, {ProbePayload()});
  ResetFolders();
  const TRun numbers = Run(child, "{hwnd} 7");
  EXPECT_EQ(numbers.exitCode, 0u);
  EXPECT_EQ(LogValues(numbers.log, "start"), std::vector<std::string>{"a"});
  EXPECT_FALSE(numbers.messages.empty()) << "the progress reached the parent window";
  ResetFolders();
  const TSwitchRun word = RunWith(child, "INSTALLDIR=x");
  EXPECT_EQ(word.exitCode, 1u);
  EXPECT_EQ(word.boxCaption, "Application Error");
  EXPECT_EQ(word.log, "");
}

struct TSplashSearch {
  DWORD processId;
  HWND splash;
};

// EnumWindows' callback: the splash dialog (the window with the progress bar) of the process.
BOOL CALLBACK FindSplash(HWND window, LPARAM param) {
  auto *search = reinterpret_cast<TSplashSearch *>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && GetDlgItem(window, IDC_PROGRESS) != nullptr) search->splash = window;
  return search->splash == nullptr;
}

// The manifest's windowsSettings, as the loader and user32 take them: the DPI awareness
// of the splash window, seen from outside while a command keeps it open (Wine reads
// dpiAwareness and dpiAware as Windows does; seen from another process, its context
// does not tell PerMonitorV2 from PerMonitor, so the test asks for per monitor only).
// longPathAware changes none of the
// launcher's own paths, which pass MAX_PATH through \\?\ with or without it: a file past
// MAX_PATH below /X is written either way, and an /X folder that itself passes MAX_PATH
// is refused either way.
TEST_F(SwitchRuns, ManifestWindowsSettingsReachTheLoader) {
  using TGetWindowContext = HANDLE(WINAPI *)(HWND);
  using TGetAwareness = int(WINAPI *)(HANDLE);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  const auto windowContext = reinterpret_cast<TGetWindowContext>(
      reinterpret_cast<void *>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  const auto awarenessOf = reinterpret_cast<TGetAwareness>(
      reinterpret_cast<void *>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_TRUE(windowContext && awarenessOf) << "the system has no DPI awareness contexts";

  // A deep file whose path below /X passes MAX_PATH.
  const std::string deep = "deep\\" + std::string(120, 'd') + "\\" + std::string(120, 'e') + ".txt";
  const struct {
    const char *options;
    int awareness;  // DPI_AWARENESS: 0 unaware, 1 system, 2 per monitor
  } cases[] = {
      {"", 0},
      {"--dpi-aware", 1},
      {"--dpi-awareness permonitorv2", 2},
      {"--long-path-aware", 0},
      {"--long-path-aware --dpi-awareness permonitorv2 --visual-styles", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(*c.options ? c.options : "no manifest");
    ResetFolders();
    const std::string launcher = BuildLauncher(
        dir_, Probe("a", "sleep=1500") + "\r\nPROBE=probe.exe\r\nDEEP=" + deep + "\r\n",
        {ProbePayload(), {"DEEP", "past MAX_PATH"}}, true, c.options);
    int awareness = -1;
    const TProcessResult splash = RunProcess(
        "\"" + launcher + "\"", EnvironmentWith({{"TMP", tmp_}, {"TEMP", tmp_}}), 60000, [&](DWORD processId) {
          // Asked once, while the command runs: the splash is hidden then but alive. A
          // dialog being destroyed, asked for its children, can make Wine 10's server spin
          // for good.
          if (awareness != -1) return;
          const std::vector<std::string> started = LogValues(ReadFileBytes(log_), "start");
          if (started.empty() || !LogValues(ReadFileBytes(log_), "end").empty()) return;
          TSplashSearch search = {processId, nullptr};
          EnumWindows(FindSplash, reinterpret_cast<LPARAM>(&search));
          if (search.splash != nullptr) awareness = awarenessOf(windowContext(search.splash));
        });
    ASSERT_FALSE(splash.timedOut);
    EXPECT_EQ(splash.exitCode, 0u) << "the loader took the manifest";
    EXPECT_EQ(LogValues(ReadFileBytes(log_), "start"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(awareness, c.awareness) << "the splash window's DPI awareness";

    const std::string target = dir_ + "\\x";
    RemoveTree(target);
    const TSwitchRun extract = RunWith(launcher, "/S \"/X:" + target + "\"", true);
    EXPECT_EQ(extract.exitCode, 0u) << extract.err;
    ASSERT_GT(target.size() + 1 + deep.size(), size_t(MAX_PATH));
    EXPECT_EQ(ReadTreeFile(Utf8FromAnsi(target), deep), "past MAX_PATH");

    std::string longTarget = dir_;
    while (longTarget.size() <= MAX_PATH) longTarget += "\\" + std::string(100, 'x');
    const TSwitchRun refused = RunWith(launcher, "/S \"/X:" + longTarget + "\"", true);
    EXPECT_EQ(refused.exitCode, kLaunchFailed);
    EXPECT_EQ(refused.err.rfind("Cannot extract into " + longTarget + ": ", 0), 0u) << refused.err;
  }
}

// A tree of names in three scripts, with an empty folder and paths near and past
// MAX_PATH, as vestrelpack packs a product folder (a tree of UTF-8 names): recreated
// exactly in every mode, the commands run from its root, and removed again.
// The "arg" lines of the probe that logged under tag: its argv after LOG and TAG.
std::vector<std::string> ProbeArguments(const std::string &log, const std::string &tag) {
  std::vector<std::string> arguments;
  bool inside = false;
  for (const std::string &line : Lines(log)) {
    if (line == "start " + tag) inside = true;
    if (line == "end " + tag) inside = false;
    if (inside && line.compare(0, 4, "arg ") == 0) arguments.push_back(line.substr(4));
  }
  return arguments;
}

TEST_F(SwitchRuns, ArgumentsAfterTheMarkReachTheSetupProgramExactly) {
  // As a deployment tool writes them: msiexec-style properties, escaped quotes,
  // backslashes before a quote, shell signs, a variable, text beyond ASCII, an empty
  // argument, and the launcher's own switches, which are no switches after "--".
  const std::string given =
      "INSTALLDIR=\"C:\\Program Files\\Acme\" /norestart \"say \\\"hi\\\"\" \"C:\\dir\\\\\" x\\\\\\\"y a|b "
      "\"x & y\" 100% %PATH% \"Ünï cödé 日本\" \"\" /X:OUT /?";
  const std::vector<std::string> received = {"INSTALLDIR=C:\\Program Files\\Acme",
                                             "/norestart",
                                             "say \"hi\"",
                                             "C:\\dir\\",
                                             "x\\\"y",
                                             "a|b",
                                             "x & y",
                                             "100%",
                                             "%PATH%",
                                             "Ünï cödé 日本",
                                             "",
                                             "/X:OUT",
                                             "/?"};
  // cmd.exe reads a batch command's line: every sign it acts on stays inside quotes.
  const std::string givenToBatch =
      "INSTALLDIR=\"C:\\Program Files\\Acme\" a|b \"x&y\" ^ \"<in>\" KEY=value \"C:\\dir\\\\\" (x) \"\" "
      "Ünï \"a,b;c\"";
  const std::vector<std::string> receivedByBatch = {"INSTALLDIR=C:\\Program Files\\Acme",
                                                    "a|b",
                                                    "x&y",
                                                    "^",
                                                    "<in>",
                                                    "KEY=value",
                                                    "C:\\dir\\",
                                                    "(x)",
                                                    "",
                                                    "Ünï",
                                                    "a,b;c"};
  // The batch hands its arguments on to the probe as cmd gives them, and its exit code back.
  const std::string batch = "@\"%~dp0probe.exe\" %*\r\n@exit /b %errorlevel%\r\n";
  const struct {
    const char *name;
    std::string commands, args;
    std::vector<std::string> first, second;  // what probes "a" and "b" received
  } cases[] = {
      {"no placeholder: the first command's end", Probe("a") + "|" + Probe("b"), given, received, {}},
      {"at the placeholder",
       Probe("a") + "|" + Probe("b", "<*> tail"),
       given,
       {},
       [&] {
         std::vector<std::string> withTail = received;
         withTail.push_back("tail");
         return withTail;
       }()},
      {"nothing after the mark", Probe("a", "<*> tail") + "|" + Probe("b"), "", {"tail"}, {}},
      {"a batch command", "run.bat " + log_ + " a <*>|" + Probe("b"), givenToBatch, receivedByBatch, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string launcher =
        Build(c.commands + "\r\nPROBE=probe.exe\r\nBATCH=run.bat\r\n", {ProbePayload(), {"BATCH", batch}});
    ResetFolders();
    const TSwitchRun run = RunWith(launcher, "/S -- " + c.args, true);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(LogValues(run.log, "start"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ProbeArguments(run.log, "a"), c.first);
    EXPECT_EQ(ProbeArguments(run.log, "b"), c.second);
    EXPECT_TRUE(run.tempFolder.empty());
  }
  EXPECT_EQ(GetFileAttributesA("OUT"), INVALID_FILE_ATTRIBUTES) << "/X:OUT after the mark extracted";

  // What cmd.exe would act on whatever the quoting: refused before anything is made.
  const std::string launcher =
      Build("run.bat " + log_ + " a <*>\r\nPROBE=probe.exe\r\nBATCH=run.bat\r\n", {ProbePayload(), {"BATCH", batch}});
  const std::string logFile = dir_ + "\\refused.log";
  for (const char *args : {"ok 100%", "\"say \\\"hi\\\"\"", "wow!"}) {
    SCOPED_TRACE(args);
    ResetFolders();
    DeleteFileA(logFile.c_str());
    const TSwitchRun run = RunWith(launcher, "/S \"/L:" + logFile + "\" -- " + args, true);
    EXPECT_EQ(run.exitCode, kLaunchFailed);
    EXPECT_EQ(run.err.rfind("Cannot pass the argument \"", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\" to run.bat: cmd.exe, which runs it, would act on its '"), std::string::npos) << run.err;
    EXPECT_NE(ReadFileBytes(logFile).find("Failed: " + run.err.substr(0, run.err.size() - 2)), std::string::npos);
    EXPECT_EQ(run.log, "") << "nothing ran";
    EXPECT_TRUE(run.tempFolder.empty()) << "nothing was made";
  }

  // The mark with /X, which runs no command: refused as a wrong switch.
  ResetFolders();
  const TSwitchRun extract = RunWith(launcher, "/S \"/X:" + dir_ + "\\out\" -- a", true);
  EXPECT_EQ(extract.exitCode, kBadSwitch);
  EXPECT_EQ(extract.err.rfind("/X runs no command: nothing would take the arguments after --.\r\n", 0), 0u)
      << extract.err;
  EXPECT_FALSE(DirExists(dir_ + "\\out"));
}

class TreeRuns : public SwitchRuns {
protected:
  struct TTree {
    std::string launcher;
    std::vector<std::string> paths;             // what the tree holds, as ListTree gives it
    std::map<std::string, std::string> files;   // path -> contents
  };

  // The probe runs from bin\ as the first command, and lists the tree.
  TTree BuildTree(const std::string &probeOptions = "tree") {
    TTree tree;
    // The temporary directory's path: tmp_\QX_12345678.tmp\ ; then paths of 250 and 300
    // characters in all.
    const size_t base = tmp_.size() + 1 + 15 + 1;
    auto deepPath = [&](size_t total) {
      std::string path = "deep\\";
      while (base + path.size() + 50 < total) path += std::string(40, 'd') + "\\";
      return path + std::string(total - base - path.size() - 4, 'f') + ".txt";
    };
    tree.files = {{"bin\\probe.exe", ReadFileBytes(WinPath(VESTREL_PROBE_EXE))},
                  {"\u65E5\u672C\u8A9E\\\u30C6\u30B9\u30C8.txt", "\u3053\u3093\u306B\u3061\u306F"},
                  {"\u00DCbersicht\\\u00C4rger \u00FCber Stra\u00DFe.txt", "Gr\u00FC\u00DFe"},
                  {"emoji\\\U0001F600 smile.txt", "\U0001F600"},
                  {"data\\levels\\one.lvl", std::string(70000, 'L')},
                  {deepPath(250), "near MAX_PATH"},
                  {deepPath(300), "past MAX_PATH"}};
    std::string header = "bin\\probe.exe " + log_ + " run " + probeOptions + "\r\n";
    std::vector<TPayload> payloads;
    std::set<std::string> paths;
    for (const auto &file : tree.files) {
      const std::string name = "P" + std::to_string(payloads.size());
      header += name + "=" + file.first + "\r\n";
      payloads.push_back({name, file.second});
      paths.insert(file.first);
      for (const std::string &folder : ParentFolders(file.first)) paths.insert(folder + "\\");
    }
    header += "=data\\empty\\\r\n";
    paths.insert("data\\empty\\");
    tree.paths.assign(paths.begin(), paths.end());
    std::sort(tree.paths.begin(), tree.paths.end());
    tree.launcher = BuildLauncher(dir_, header, payloads, true, "--names utf8");
    return tree;
  }

  // The tree the probe saw, from its log.
  static std::vector<std::string> ProbeTree(const std::string &log) {
    const std::vector<std::string> values = LogValues(log, "tree");
    std::vector<std::string> paths;
    if (values.empty()) return paths;
    for (size_t start = 0, end; start <= values[0].size(); start = end + 1) {
      end = values[0].find('|', start);
      if (end == std::string::npos) end = values[0].size();
      paths.push_back(values[0].substr(start, end - start));
    }
    return paths;
  }

  void ExpectExtracted(const TTree &tree, const std::string &target) {
    EXPECT_EQ(ListTree(Utf8FromAnsi(target)), tree.paths);
    for (const auto &file : tree.files)
      EXPECT_TRUE(ReadTreeFile(Utf8FromAnsi(target), file.first) == file.second) << file.first;
  }
};

TEST_F(TreeRuns, EveryModeRecreatesTheTreeAndRemovesIt) {
  const TTree tree = BuildTree();
  // What a run that ran the probe must show: the tree as made, the command started from
  // its root, and nothing left afterwards.
  auto expectRun = [&](const std::string &log) {
    EXPECT_EQ(ProbeTree(log), tree.paths) << log;
    const std::vector<std::string> cwd = LogValues(log, "cwd");
    ASSERT_EQ(cwd.size(), 1u) << log;
    EXPECT_EQ(cwd[0].rfind(tmp_ + "\\QX_", 0), 0u) << cwd[0];
    EXPECT_EQ(cwd[0].find('\\', tmp_.size() + 1), std::string::npos) << cwd[0];
    EXPECT_TRUE(ListDir(tmp_).empty()) << "the tree and the folder are gone";
  };
  {
    SCOPED_TRACE("child mode");
    const TRun child = Run(tree.launcher, "{hwnd} 0");
    EXPECT_EQ(child.exitCode, 0u);
    expectRun(child.log);
  }
  for (const char *args : {"", "/S"}) {
    SCOPED_TRACE(*args ? "silent" : "splash mode");
    ResetFolders();
    const TSwitchRun run = RunWith(tree.launcher, args, true);
    EXPECT_EQ(run.exitCode, 0u) << run.err << run.boxText;
    expectRun(run.log);
  }

  // /X, silent and shown: the tree in the folder named, nothing run.
  for (const char *args : {"/S \"/X:%s\"", "\"/X:%s\""}) {
    SCOPED_TRACE(args);
    ResetFolders();
    const std::string target = dir_ + "\\extracted";
    RemoveTree(target);
    const TSwitchRun run = RunWith(tree.launcher, Format(args, target.c_str()), true);
    EXPECT_EQ(run.exitCode, 0u) << run.err << run.boxText;
    EXPECT_EQ(run.log, "") << "no command runs";
    ExpectExtracted(tree, target);
    // Again over it: files replaced, the folders there already taken as they are.
    EXPECT_EQ(RunWith(tree.launcher, Format(args, target.c_str())).exitCode, 0u);
    ExpectExtracted(tree, target);
  }

  // The /L log of a UTF-8 package is UTF-8.
  ResetFolders();
  const std::string logFile = dir_ + "\\run.log";
  EXPECT_EQ(RunWith(tree.launcher, "/S /L:" + logFile).exitCode, 0u);
  EXPECT_NE(ReadFileBytes(logFile).find("\\\u00DCbersicht\\\u00C4rger \u00FCber Stra\u00DFe.txt, 7 bytes"),
            std::string::npos)
      << ReadFileBytes(logFile);
}

TEST_F(TreeRuns, CleanUpRemovesWhatTheRunMadeAndNothingElse) {
  // The command leaves a folder with a file in the empty folder of the tree: that stays,
  // with the folders above it and the temporary directory; the rest of the tree goes.
  const TTree tree = BuildTree("mkdir=data\\empty\\left");
  const TRun run = Run(tree.launcher, "{hwnd} 0");
  EXPECT_EQ(run.exitCode, 0u);
  const std::string left = LeftTempDir(run);
  EXPECT_EQ(ListTree(Utf8FromAnsi(left)),
            (std::vector<std::string>{"data\\", "data\\empty\\", "data\\empty\\left\\", "data\\empty\\left\\inside.txt"}));
}

TEST_F(TreeRuns, NamesThatLeaveTheTreeOrClashAreRefusedBeforeAnythingIsWritten) {
  // vestrelpack refuses these: they are put into a launcher it built, in place of a
  // placeholder of the same length, as a hostile or damaged file has them.
  const struct {
    const char *placeholder, *name, *error;
  } cases[] = {
      {"q\\qq\\x.txt", "a\\..\\x.txt", "The file name a\\..\\x.txt would leave the folder it is written to"},
      {"qq\\qq\\x.txt", "..\\..\\x.txt", "The file name ..\\..\\x.txt would leave the folder it is written to"},
      {"q\\x.txt", "\\\\x.txt", "The file name \\\\x.txt would leave the folder it is written to"},
      {"qq\\x.txt", "C:\\x.txt", "The file name C:\\x.txt would leave the folder it is written to"},
      {"qqq\\x.txt", "aux\\x.txt", "The file name aux\\x.txt names a device"},
      {"qqqq\\b.txt", "DATA\\b.txt", "The names data and DATA differ only in letter case, which Windows does not tell apart"},
      {"qqqq\\a.txt\\b", "data\\a.txt\\b", "The name data\\a.txt is both a file and a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ResetFolders();
    RemoveTree(dir_ + "\\x");
    const std::string launcher =
        BuildLauncher(dir_, "probe.exe " + log_ + " a\r\nPROBE=probe.exe\r\nA=data\\a.txt\r\nB=" + c.placeholder + "\r\n",
                      {ProbePayload(), {"A", "a"}, {"B", "b"}}, true, "--names utf8");
    std::string bytes = ReadFileBytes(launcher);
    const size_t at = bytes.find(std::string("B=") + c.placeholder);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 2, std::strlen(c.placeholder), c.name);
    WriteFileBytes(launcher, bytes);
    ASSERT_TRUE(ResealLauncher(launcher)) << "a hostile file carries a check value that matches";

    const std::string target = dir_ + "\\x\\in";
    const TSwitchRun extract = RunWith(launcher, "/S \"/X:" + target + "\"", true);
    EXPECT_EQ(extract.exitCode, kLaunchFailed);
    EXPECT_EQ(extract.err, std::string(c.error) + "\r\n");
    EXPECT_TRUE(ListDir(target).empty());
    const TSwitchRun run = RunWith(launcher, "/S", true);
    EXPECT_EQ(run.exitCode, kLaunchFailed);
    EXPECT_EQ(run.err, std::string(c.error) + "\r\n");
    EXPECT_EQ(run.log, "");
    EXPECT_TRUE(run.tempFolder.empty());
  }
}

}  // namespace
