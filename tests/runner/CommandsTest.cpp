// Command splitting on '|', the command text and the progress arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Commands.h"
#include "runner/Progress.h"

namespace {

// Works on its own copy of the line, because NextCommand takes each command off the front of its
// argument. The first empty command ends the loop, whatever text is still behind it.
std::vector<std::string> Commands(std::string line) {
  std::vector<std::string> out;
  for (std::string c = NextCommand(line); !c.empty(); c = NextCommand(line)) out.push_back(c);
  return out;
}

// An empty command ends the list instead of being skipped: "a.exe||b.exe" gives just a.exe, and a
// leading bar gives nothing. Blanks stay part of the commands.
TEST(Commands, SplitOnBar) {
  struct Case {
    const char *line;
    std::vector<std::string> commands;
  } cases[] = {
      {"a.exe /Q p.lzp /Q|b.exe  q.lzp", {"a.exe /Q p.lzp /Q", "b.exe  q.lzp"}},
      {"a.exe||b.exe", {"a.exe"}},
      {"|a.exe", {}},
      {"a.exe|", {"a.exe"}},
      {"", {}},
      {"one", {"one"}},
      {" lead|x", {" lead", "x"}},
  };
  for (const auto &c : cases) EXPECT_EQ(Commands(c.line), c.commands) << c.line;
}

TEST(Commands, BatchFilesRunThroughCmdNamedRelativeToTheirFolder) {
  const std::string cmd = "C:\\Windows\\system32\\cmd.exe";
  struct Case {
    const char *command;
    bool batch;
    const char *text;
  } cases[] = {
      {"run.bat", true, "\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"\".\\run.bat\"\""},
      {"Setup.CMD /q \"a b\" 100%", true,
       "\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"\".\\Setup.CMD\" /q \"a b\" 100%\""},
      {"setup.exe /x.bat", false, ""},
      {"bat", false, ""},
      {".bat", true, "\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"\".\\.bat\"\""},
      {"run.bat.exe", false, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsBatchCommand(c.command), c.batch) << c.command;
    if (c.batch) EXPECT_EQ(BatchCommandText(cmd, c.command), c.text) << c.command;
  }
}

// The program name ends at the first blank and is joined to the folder inside quotes; the rest
// follows unchanged, blanks included. A command that starts with a blank has an empty program
// name, so the quotes hold just the folder. The folder must bring its own trailing backslash.
TEST(Commands, CommandText) {
  const std::string dir = "C:\\Temp Dir\\QX_1A.tmp\\";
  struct Case {
    const char *command, *text;
  } cases[] = {
      {"setup.exe", "\"C:\\Temp Dir\\QX_1A.tmp\\setup.exe\""},
      {"setup.exe /Q pkg.lzp /Q", "\"C:\\Temp Dir\\QX_1A.tmp\\setup.exe\" /Q pkg.lzp /Q"},
      {"setup.exe  two", "\"C:\\Temp Dir\\QX_1A.tmp\\setup.exe\"  two"},
      {" lead.exe", "\"C:\\Temp Dir\\QX_1A.tmp\\\" lead.exe"},
      {"setup.exe ", "\"C:\\Temp Dir\\QX_1A.tmp\\setup.exe\" "},
  };
  for (const auto &c : cases) EXPECT_EQ(CommandText(dir, c.command), c.text) << c.command;
  EXPECT_EQ(CommandProgramPath(dir, "x.exe a b"), dir + "x.exe");
  // The launcher's paths and commands are UTF-8, whose bytes of other scripts are never
  // a blank: the split is the same.
  const std::string utf8Dir = "C:\\Temp \xE6\x97\xA5\xE6\x9C\xAC\\QX_1A.tmp\\";
  EXPECT_EQ(CommandText(utf8Dir, "\xC3\xA9t\xC3\xA9.exe /Q \xC3\xA9"),
            "\"" + utf8Dir + "\xC3\xA9t\xC3\xA9.exe\" /Q \xC3\xA9");
}

// A system program by its bare name, with ".exe" or without, in any case; a path or a
// name outside the set is none, and keeps its packed program's command text.
TEST(Commands, SystemProgramsStartFromTheSystemFolder) {
  const std::string system = "C:\\Windows\\system32";
  struct Case {
    const char *command, *file, *text;
  } cases[] = {
      {"msiexec /i acme.msi /qn", "msiexec.exe", "\"C:\\Windows\\system32\\msiexec.exe\" /i acme.msi /qn"},
      {"CMD.EXE /c echo ok", "cmd.exe", "\"C:\\Windows\\system32\\cmd.exe\" /c echo ok"},
      {"RegSvr32 /s x.dll", "regsvr32.exe", "\"C:\\Windows\\system32\\regsvr32.exe\" /s x.dll"},
      {"rundll32", "rundll32.exe", "\"C:\\Windows\\system32\\rundll32.exe\""},
      {"cmd.com /c x", "", ""},
      {"cmd.exe.exe", "", ""},
      {"bin\\cmd.exe /c x", "", ""},
      {"C:\\Windows\\system32\\cmd.exe", "", ""},
      {"..\\cmd", "", ""},
      {"cmd.bat", "", ""},
      {"powershell -c x", "", ""},
      {"setup.exe", "", ""},
      {"", "", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SystemProgramFile(CommandProgramPath("", c.command)), c.file) << c.command;
    if (*c.file) {
      EXPECT_EQ(SystemCommandText(system, c.command), c.text) << c.command;
    }
  }
}

// Exactly one blank after the program is dropped, so of two blanks the second stays in front of
// "two".
TEST(Commands, ArgumentsForTheShell) {
  // The shell puts one blank between the quoted program and these: the same text as
  // CommandText gives the process.
  const struct {
    const char *command, *arguments;
  } cases[] = {
      {"setup.exe", ""},
      {"setup.exe /Q pkg.lzp /Q", "/Q pkg.lzp /Q"},
      {"setup.exe  two", " two"},
      {"setup.exe ", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(CommandArguments(c.command), c.arguments) << c.command;
}

// The scale brings a total down to what 16 bits hold. The cases fit total / 65535 + 1 with a
// minimum of 1: 6911202 / 65535 is 105, so the scale is 106 and the range ends at 6911202 / 106 =
// 65200.
TEST(Progress, ScaleAndEncodings) {
  struct Case {
    int32_t total, scale, rangeMax;
  } cases[] = {
      {0, 1, 0},
      {1, 1, 1},
      {65534, 1, 65534},
      {65535, 2, 32767},
      {131069, 2, 65534},
      {131070, 3, 43690},
      {6911202, 106, 65200},
      {2147483647, 32769, 65534},
      {-70000, 1, 0xFFFF & -70000},  // a wrapped counter: never a zero divisor
  };
  for (const auto &c : cases) {
    const int32_t scale = ProgressScale(c.total);
    EXPECT_EQ(scale, c.scale) << c.total;
    // The range's end sits in the upper 16 bits and the lower 16 stay zero.
    EXPECT_EQ(RangeWParam(c.total, scale), static_cast<uint32_t>(c.rangeMax) << 16) << c.total;
  }
  EXPECT_EQ(PosWParam(6911202, 106), 65200);
  EXPECT_EQ(PosWParam(-7, 2), -3) << "truncates toward zero";
  EXPECT_EQ(AddCompressed(2147483647, 1), -2147483647 - 1) << "wraps like a 32-bit register";
  EXPECT_EQ(AddCompressed(-100, 40), -60);
  // The closing position is twice the given value and wraps in 32 bits: 1073741824 doubled becomes
  // the lowest int32_t.
  EXPECT_EQ(ClosingPosWParam(1000), 2000);
  EXPECT_EQ(ClosingPosWParam(1073741824), -2147483647 - 1);
  EXPECT_EQ(ClosingPosWParam(-5), -10);
}

}  // namespace
