// The launcher's switches: which command lines take the switch form, and what each
// one asks for or why it is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Switches.h"
#include "rtl/SysUtils.h"

namespace {

// The decision rests on the first argument's first character. A slash further along does not
// count: "1234 /S" stays with the other form, and so do a quoted " /S", which begins with a blank,
// and an empty first argument.
TEST(Switches, OnlyAFirstArgumentWithASlashTakesTheSwitchForm) {
  const struct {
    const char *commandLine;
    bool switchForm;
  } cases[] = {
      {"Setup.exe", false},
      {"Setup.exe /S", true},
      {"Setup.exe /?", true},
      {"Setup.exe 1234 0", false},
      {"Setup.exe $FF -1", false},
      {"Setup.exe 1234 /S", false},
      {"Setup.exe \"/X:C:\\a b\"", true},
      {"Setup.exe \" /S\"", false},
      {"Setup.exe \"\" /S", false},
      {"Setup.exe -S", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsSwitchForm(ParamList(c.commandLine)), c.switchForm) << c.commandLine;
}

// A dash followed by digits is a number, so -5 and -1 pass, and so does a dash alone. A dash
// followed by anything else, or a slash in the second place, is reported as a switch. "abc" has
// neither mark and is left for child mode to refuse.
TEST(Switches, SwitchesOfOtherStylesAreNoChildModeNumbers) {
  const struct {
    const char *commandLine;
    const char *wrong;  // nullptr: child mode takes the line (a bad number keeps its box)
  } cases[] = {
      {"Setup.exe -s", "-s"},
      {"Setup.exe -S", "-S"},
      {"Setup.exe --silent", "--silent"},
      {"Setup.exe 1234 /S", "/S"},
      {"Setup.exe 1234 -q", "-q"},
      {"Setup.exe -x1F", "-x1F"},
      {"Setup.exe 1234 0", nullptr},
      {"Setup.exe 1234 -5", nullptr},
      {"Setup.exe $FF -1", nullptr},
      {"Setup.exe abc 5", nullptr},
      {"Setup.exe - 5", nullptr},
      {"Setup.exe -", nullptr},
      {"Setup.exe 1234 -", nullptr},
      {"Setup.exe 1234 \"-5 \"", nullptr},
  };
  for (const auto &c : cases) {
    // The list is kept in a variable because WrongStyleSwitch returns a pointer that is read after
    // the call; a pointer into a temporary list would dangle by then.
    const std::vector<std::string> params = ParamList(c.commandLine);
    const std::string *wrong = WrongStyleSwitch(params);
    if (c.wrong == nullptr) {
      EXPECT_EQ(wrong, nullptr) << c.commandLine;
    } else {
      // ASSERT leaves the test here on null, since the next check dereferences the pointer.
      ASSERT_NE(wrong, nullptr) << c.commandLine;
      EXPECT_EQ(*wrong, c.wrong);
    }
  }
  // A refused line still yields its log file. The letter's case does not matter and the first of
  // two logs wins; an /L: with no name gives an empty string.
  EXPECT_EQ(RefusedLineLogFile(ParamList("Setup.exe -s /l:C:\\x.log /L:y.log")), "C:\\x.log");
  EXPECT_EQ(RefusedLineLogFile(ParamList("Setup.exe -s /L:")), "");
}

// Letters count in either case and the order is free. Only the first colon ends the switch, so
// /X:a:b asks for the folder "a:b". A repeated /S is accepted, unlike a repeated /X or /L.
TEST(Switches, WhatEachAsksFor) {
  const struct {
    const char *commandLine;
    bool silent, passive, help;
    const char *extractDir, *logFile;
  } cases[] = {
      {"Setup.exe /S", true, false, false, "", ""},
      {"Setup.exe /s /l:C:\\setup.log", true, false, false, "", "C:\\setup.log"},
      {"Setup.exe /X:out", false, false, false, "out", ""},
      {"Setup.exe /x:\"C:\\Program Files\\Acme\" /L:\"C:\\my logs\\x.txt\" /S", true, false, false,
       "C:\\Program Files\\Acme", "C:\\my logs\\x.txt"},
      {"Setup.exe /?", false, false, true, "", ""},
      {"Setup.exe /S /? /S", true, false, true, "", ""},
      {"Setup.exe /X:a:b", false, false, false, "a:b", ""},
      // /P takes what /S takes: a log, a folder to extract into, help.
      {"Setup.exe /P", false, true, false, "", ""},
      {"Setup.exe /p /L:p.log", false, true, false, "", "p.log"},
      {"Setup.exe /L:p.log /P /X:out", false, true, false, "out", "p.log"},
      {"Setup.exe /P /?", false, true, true, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.commandLine);
    const TSwitches s = ParseSwitches(ParamList(c.commandLine));
    EXPECT_EQ(s.Error, "");
    // Switched is set for every accepted line here, even one that only asks for help.
    EXPECT_TRUE(s.Run.Switched);
    EXPECT_EQ(s.Run.Silent, c.silent);
    EXPECT_EQ(s.Run.Passive, c.passive);
    EXPECT_EQ(s.Help, c.help);
    EXPECT_EQ(s.Run.ExtractDir, c.extractDir);
    EXPECT_EQ(s.Run.LogFile, c.logFile);
  }
}

// A bare /X or /X: lacks its value, while /Xdir has no colon and so is an unknown switch. Switches
// that take no value refuse one, as /S:x shows. For "/P /Q" the unknown /Q is what gets reported.
TEST(Switches, RefusalsNameTheArgument) {
  const struct {
    const char *commandLine, *error;
  } cases[] = {
      {"Setup.exe /Q", "Unknown switch: /Q"},
      {"Setup.exe /silent", "Unknown switch: /silent"},
      {"Setup.exe /S extra", "Not a switch: \"extra\""},
      {"Setup.exe /S /Q /Z", "Unknown switch: /Q"},  // the first fault
      {"Setup.exe /X", "/X needs a directory: /X:DIR"},
      {"Setup.exe /X:", "/X needs a directory: /X:DIR"},
      {"Setup.exe /l", "/L needs a file: /L:FILE"},
      {"Setup.exe /L:", "/L needs a file: /L:FILE"},
      {"Setup.exe /L:x.log", "/L goes with /S, /P or /X."},
      {"Setup.exe /P /S", "/P and /S exclude each other: give one of them."},
      {"Setup.exe /s /L:x.log /p", "/P and /S exclude each other: give one of them."},
      {"Setup.exe /P /Q", "Unknown switch: /Q"},
      {"Setup.exe /P:x", "Unknown switch: /P:x"},
      {"Setup.exe /Passive", "Unknown switch: /Passive"},
      {"Setup.exe /X:a /X:b", "/X is given twice."},
      {"Setup.exe /S /L:a /L:b", "/L is given twice."},
      {"Setup.exe /", "Unknown switch: /"},
      {"Setup.exe /S:x", "Unknown switch: /S:x"},
      {"Setup.exe /Xdir", "Unknown switch: /Xdir"},
      {"Setup.exe /S \"\"", "Not a switch: \"\""},
  };
  for (const auto &c : cases) EXPECT_EQ(ParseSwitches(ParamList(c.commandLine)).Error, c.error) << c.commandLine;
}

TEST(Switches, HelpListsEverySwitchAndTheExitCodes) {
  const std::string help = SwitchHelpText("AcmeSetup.exe");
  // rfind with position 0 can match only at the very start, so this tests a prefix, and the given
  // program name must appear in the usage line.
  EXPECT_EQ(help.rfind("Usage: AcmeSetup.exe [/S | /P] [/X:DIR] [/L:FILE] [-- ARGUMENTS]\r\n", 0), 0u);
  for (const char *s :
       {"\r\n/S\t", "\r\n/P\t", "\r\n/X:DIR\t", "\r\n/L:FILE\t", "\r\n/?\t", "\r\n--\t", "1603 setup could not be run", "2 a wrong switch",
        "3010 done, restart needed", "1641 done, restart begun"})
    EXPECT_NE(help.find(s), std::string::npos) << s;
  // The right side is the place of the '\n' within the first CR LF. A bare '\n' before it would
  // make the left side smaller and fail the check.
  EXPECT_EQ(help.find('\n'), help.find("\r\n") + 1) << "CR LF line ends";
}

}  // namespace
