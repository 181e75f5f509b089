// The arguments after "--": split from the command line's text, quoted back for a
// program or for cmd.exe, and put where the manifest's commands take them. Under Wine
// the system's own CommandLineToArgvW judges the split and the quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "rtl/Win32Classes.h"
#endif

#include "rtl/SysUtils.h"
#include "runner/Commands.h"
#include "runner/PassedArguments.h"
#include "runner/Switches.h"

namespace {

using Args = std::vector<std::string>;

std::string Joined(const Args &arguments) {
  std::string text;
  for (const std::string &argument : arguments) text += (text.empty() ? "" : " ") + QuoteArgument(argument);
  return text;
}

#ifdef _WIN32
// What the system makes of the arguments in text, after a program name.
Args SystemSplit(const std::string &text) {
  int count = 0;
  LPWSTR *argv = CommandLineToArgvW(TWideText("x.exe " + text).c_str(), &count);
  Args arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  LocalFree(argv);
  return arguments;
}
#endif

// Each argument alone and quoted as it goes to a program; every one of them comes back
// whole from SplitArguments (and from the system's own split).
const struct {
  const char *argument, *quoted;
} kQuoting[] = {
    {"plain", "plain"},
    {"/norestart", "/norestart"},
    {"INSTALLDIR=C:\\Program Files\\Acme", "\"INSTALLDIR=C:\\Program Files\\Acme\""},
    {"", "\"\""},
    {"tab\there", "\"tab\there\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"\"", "\"\\\"\""},
    {"C:\\dir\\", "C:\\dir\\"},  // no quote follows: the backslash stays as it is
    {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
    {"a\\\"b", "\"a\\\\\\\"b\""},
    {"a\\\\b c", "\"a\\\\b c\""},  // backslashes before no quote stay single
    {"\\\\server\\share", "\\\\server\\share"},
    {"a|b", "a|b"},
    {"x&y", "x&y"},
    {"100%", "100%"},
    {"^caret", "^caret"},
    {"<*>", "<*>"},
    {"Ünï cödé 日本", "\"Ünï cödé 日本\""},
};

TEST(PassedArguments, QuotedAsCommandLineToArgvWReadsThemBack) {
  Args all;
  for (const auto &c : kQuoting) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(QuoteArgument(c.argument), c.quoted);
    EXPECT_EQ(SplitArguments(c.quoted), Args{c.argument});
#ifdef _WIN32
    EXPECT_EQ(SystemSplit(c.quoted), Args{c.argument});
#endif
    all.push_back(c.argument);
  }
  EXPECT_EQ(SplitArguments(Joined(all)), all) << "one blank between them keeps each whole";
#ifdef _WIN32
  EXPECT_EQ(SystemSplit(Joined(all)), all);
#endif
}

// Text as a deployment tool writes it after "--".
const struct {
  const char *text;
  Args arguments;
} kSplitting[] = {
    {" INSTALLDIR=\"C:\\Program Files\\Acme\" /norestart", {"INSTALLDIR=C:\\Program Files\\Acme", "/norestart"}},
    {"", {}},
    {" \t ", {}},
    {"a\tb  c ", {"a", "b", "c"}},
    {"\"\"", {""}},
    {"\"\" \"\"", {"", ""}},
    {"a\\\\b", {"a\\\\b"}},
    {"a\\\\\"b c\"", {"a\\b c"}},  // 2n backslashes and a quote: n, and the quote opens
    {"a\\\\\\\"b", {"a\\\"b"}},    // 2n+1: n and a literal quote
    {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
    {"\"unterminated arg", {"unterminated arg"}},
    {"\"a\"\"b\"", {"a\"b"}},         // a run of quotes inside quotes
    {"\"a\"\"b c\"", {"a\"b", "c"}},  // ... ends the quoting after the literal one
    {"\"a\"\"\"b c\"", {"a\"b c"}},
    {"x\"y z\"w", {"xy zw"}},
    {"\x01"
     "a b\x0b"
     "c",
     {"\x01"
      "a",
      "b\x0b"
      "c"}},  // only blanks and tabs separate
};

TEST(PassedArguments, SplitAsCommandLineToArgvWSplits) {
  for (const auto &c : kSplitting) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitArguments(c.text), c.arguments);
#ifdef _WIN32
    EXPECT_EQ(SystemSplit(c.text), c.arguments) << "the system's own split";
#endif
  }
  const std::string longArgument(40000, 'x');
  EXPECT_EQ(SplitArguments("a " + longArgument), (Args{"a", longArgument})) << "no length cut";
}

TEST(PassedArguments, BatchCommandsTakeOnlyWhatCmdLeavesAlone) {
  const struct {
    const char *argument;
    char unsafe;
    const char *quoted;
  } cases[] = {
      {"plain", '\0', "plain"},
      {"/q", '\0', "/q"},
      {"C:\\x\\y.txt", '\0', "C:\\x\\y.txt"},
      {"C:\\dir\\", '\0', "\"C:\\dir\\\\\""},  // "%~1" in the batch keeps its closing quote
      {"", '\0', "\"\""},
      {"a b", '\0', "\"a b\""},
      {"a|b", '\0', "\"a|b\""},
      {"x&del y", '\0', "\"x&del y\""},
      {"<in >out", '\0', "\"<in >out\""},
      {"^", '\0', "\"^\""},
      {"(x)", '\0', "\"(x)\""},
      {"KEY=value", '\0', "\"KEY=value\""},  // '=' ',' ';' split a batch file's %1
      {"a,b;c", '\0', "\"a,b;c\""},
      {"été", '\0', "été"},
      {"100%", '%', nullptr},
      {"%PATH%", '%', nullptr},
      {"say \"hi\"", '"', nullptr},
      {"wow!", '!', nullptr},
      {"line\r\nnext", '\r', nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(BatchUnsafeCharacter(c.argument), c.unsafe);
    if (c.quoted != nullptr) {
      EXPECT_EQ(QuoteBatchArgument(c.argument), c.quoted);
      EXPECT_EQ(SplitArguments(c.quoted), Args{c.argument}) << "a batch that passes %* on gives a program the same";
    }
  }
}

TEST(PassedArguments, ThePlaceholderIsAWordAfterTheProgram) {
  const struct {
    const char *command;
    size_t at;
    const char *fault;
  } cases[] = {
      {"setup.exe /Q <*>", 13, ""},
      {"setup.exe <*> /norestart", 10, ""},
      {"setup.exe  <*>  x", 11, ""},
      {"setup.exe", std::string::npos, ""},
      {"setup.exe /f=<x> <* *> <>", std::string::npos, ""},
      {"setup<*>.exe", std::string::npos,
       "<*> is in the program's name; it takes the launcher's arguments as a word of its own after the program"},
      {"<*> x", std::string::npos,
       "<*> is in the program's name; it takes the launcher's arguments as a word of its own after the program"},
      {"setup.exe PROPS=<*>", std::string::npos,
       "<*> is part of a longer word; it stands alone between blanks (setup.exe /Q <*>)"},
      {"setup.exe <*>x <*>", 15, "<*> is part of a longer word; it stands alone between blanks (setup.exe /Q <*>)"},
      {"setup.exe <*> <*>", 10, "<*> is given more than once; the command takes the arguments once"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(FindPlaceholder(c.command), c.at);
    EXPECT_EQ(PlaceholderFault(c.command), c.fault);
  }
}

TEST(PassedArguments, TheLineTakesThemAtItsPlaceholdersOrAtTheFirstCommandsEnd) {
  const Args some = {"a b"};
  const struct {
    const char *line;
    Args arguments;
    const char *taking;
  } cases[] = {
      {"setup.exe /Q|next.exe", {}, "setup.exe /Q|next.exe"},
      {"setup.exe /Q|next.exe", some, "setup.exe /Q <*>|next.exe"},
      {"setup.exe /Q", some, "setup.exe /Q <*>"},
      {"setup.exe|next.exe <*> /x", some, "setup.exe|next.exe <*> /x"},
      {"setup.exe PROPS=<*>", some, "setup.exe PROPS=<*> <*>"},  // no placeholder the build accepts
      {"|setup.exe", some, "|setup.exe"},                        // no command runs
      {"", some, ""},
      // '|' in the arguments is no concern here: they go in only after the split.
      {"run.bat|setup.exe <*>", {"a|b", "100%"}, "run.bat|setup.exe <*>"},
  };
  for (const auto &c : cases) EXPECT_EQ(CommandLineTakingArguments(c.line, c.arguments), c.taking) << c.line;

  // A batch command that takes them gets none cmd.exe would act on; nothing runs then.
  const struct {
    const char *line;
    Args arguments;
    const char *error;
  } refused[] = {
      {"run.bat /q",
       {"ok", "100%"},
       "Cannot pass the argument \"100%\" to run.bat: cmd.exe, which runs it, would act on its '%' (a batch command "
       "takes no '\"', '%', '!' or control characters)"},
      {"setup.exe|Run.CMD <*>",
       {"say \"hi\""},
       "Cannot pass the argument \"say \"hi\"\" to Run.CMD: cmd.exe, which runs it, would act on its '\"' (a batch "
       "command takes no '\"', '%', '!' or control characters)"},
      {"run.bat <*>",
       {"a\nb"},
       "Cannot pass the argument \"a\nb\" to run.bat: cmd.exe, which runs it, would act on its control character 0A "
       "(a batch command takes no '\"', '%', '!' or control characters)"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.line);
    try {
      CommandLineTakingArguments(c.line, c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const EArgumentError &error) {
      EXPECT_EQ(error.Message(), c.error);
    }
  }
}

TEST(PassedArguments, ACommandGetsThemQuotedForWhatRunsIt) {
  const Args given = {"INSTALLDIR=C:\\Program Files\\Acme", "/norestart", "a|b", "x\\\"y"};
  const struct {
    const char *command;
    Args arguments;
    const char *result;
  } cases[] = {
      {"setup.exe /Q <*>", given, "setup.exe /Q \"INSTALLDIR=C:\\Program Files\\Acme\" /norestart a|b \"x\\\\\\\"y\""},
      {"setup.exe <*> /log x.txt", {"a"}, "setup.exe a /log x.txt"},
      {"setup.exe /Q <*>", {}, "setup.exe /Q"},
      {"setup.exe <*> /x", {}, "setup.exe /x"},
      {"setup.exe /Q", given, "setup.exe /Q"},
      {"setup.exe PROPS=<*>", {"a"}, "setup.exe PROPS=<*>"},
      {"setup.exe <*>", {"<*>", "b <*>"}, "setup.exe <*> \"b <*>\""},  // never substituted again
      {"run.bat <*>",
       {"INSTALLDIR=C:\\Program Files\\Acme", "/q", "a|b", "C:\\d\\"},
       "run.bat \"INSTALLDIR=C:\\Program Files\\Acme\" /q \"a|b\" \"C:\\d\\\\\""},
  };
  for (const auto &c : cases) EXPECT_EQ(CommandWithArguments(c.command, c.arguments), c.result) << c.command;

  // Through cmd.exe: every special character of the arguments inside cmd's quotes.
  EXPECT_EQ(BatchCommandText("C:\\Windows\\system32\\cmd.exe", CommandWithArguments("run.bat <*> /x", {"x&y", "z"})),
            "\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"\".\\run.bat\" \"x&y\" z /x\"");
}

TEST(PassedArguments, SwitchesEndAtTheMarkAndTheRestIsPassedExactly) {
  const std::string longArgument(5000, 'y');
  const struct {
    std::string commandLine;
    Args arguments;
    bool silent;
    std::string logFile, error;
  } cases[] = {
      {"Setup.exe /S -- INSTALLDIR=\"C:\\Program Files\\Acme\" /norestart",
       {"INSTALLDIR=C:\\Program Files\\Acme", "/norestart"},
       true,
       "",
       ""},
      {"Setup.exe /S --", {}, true, "", ""},
      {"Setup.exe /S /L:x.log -- /X:C:\\evil /L:y.log /?", {"/X:C:\\evil", "/L:y.log", "/?"}, true, "x.log", ""},
      {"Setup.exe /S -- -- a", {"--", "a"}, true, "", ""},
      {"Setup.exe /S \"--\" \"a\\\"b\" \"\"", {"a\"b", ""}, true, "", ""},
      {"Setup.exe /S -- " + longArgument, {longArgument}, true, "", ""},
      {"Setup.exe /S --x", {}, true, "", "Not a switch: \"--x\""},
      {"Setup.exe /S a -- b", {"b"}, true, "", "Not a switch: \"a\""},
      {"Setup.exe /S /X:out -- a", {"a"}, true, "", "/X runs no command: nothing would take the arguments after --."},
      {"Setup.exe /X:out --", {}, false, "", "/X runs no command: nothing would take the arguments after --."},
      {"Setup.exe /L:x.log -- /S", {"/S"}, false, "x.log", "/L goes with /S, /P or /X."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.commandLine);
    const TSwitches s = ParseSwitchLine(c.commandLine);
    EXPECT_EQ(s.Error, c.error);
    EXPECT_EQ(s.Run.Arguments, c.arguments);
    EXPECT_EQ(s.Run.Silent, c.silent);
    EXPECT_EQ(s.Run.LogFile, c.logFile);
    EXPECT_TRUE(s.Run.ExtractDir.empty() || !c.error.empty()) << "a /X after the mark is no switch";
  }
  // A line without the mark reads as ParseSwitches reads it.
  EXPECT_EQ(ParseSwitchLine("Setup.exe /S /L:a.log").Run.LogFile, "a.log");
  EXPECT_TRUE(ParseSwitchLine("Setup.exe /S /L:a.log").Run.Arguments.empty());
  // A refused line's log is the one named before the mark only.
  EXPECT_EQ(RefusedLineLogFile(ParamList("Setup.exe /Q -- /L:C:\\x.log")), "");
  EXPECT_EQ(RefusedLineLogFile(ParamList("Setup.exe /Q /L:a.log -- /L:C:\\x.log")), "a.log");
}

}  // namespace
