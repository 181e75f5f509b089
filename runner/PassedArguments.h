// The arguments that a switched command line passes on to the setup commands: every
// argument after "--" (Setup.exe /S -- INSTALLDIR="C:\Program Files\Acme" /norestart),
// and where the manifest's commands take them.
//
// Portable. Not for the launcher's own switches (Switches.h) nor for starting processes.
// Rules:
// - The text after "--" is split as CommandLineToArgvW splits the arguments after a
//   program's name (SplitArguments), so that a deployment tool's quoting means what it
//   means to any Windows program.
// - A command takes them at the placeholder <*>, a word of its own after the program;
//   when no command of the line holds one, the first command takes them at its end.
//   '<', '*' and '>' are three of the characters no Windows file name holds, so the
//   word names no file; run through cmd.exe it would read from and write to a file
//   named '*', which fails: no working command holds it. It has no '|', so the line
//   splits into the same commands with it or without.
// - Each argument goes in quoted as CommandLineToArgvW reads it back (QuoteArgument):
//   the program's argv is what was given, and no argument becomes two or a second
//   command. A batch command (.bat, .cmd) is read by cmd.exe first: its arguments are
//   quoted whenever they hold anything but letters, digits and #$*+-./:?@\_~, so that
//   cmd takes & | < > ^ ( ) , ; = inside quotes literally; '"' (which would end
//   cmd's quoting), '%' (which no cmd /c line can escape), '!' (delayed expansion) and
//   control characters cannot be passed to it and refuse the run before anything is made.
#pragma once

#include <string>
#include <vector>

#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(EArgumentError, Exception);  // an argument a batch command cannot take

// Where a command takes the arguments after "--".
constexpr char ArgumentsPlaceholder[] = "<*>";

// text (what follows the program's name, or "--") split as CommandLineToArgvW does:
// blanks and tabs separate outside quotes; 2n backslashes and '"' give n backslashes and
// open or close quoting, 2n+1 backslashes and '"' n backslashes and a '"'; other
// backslashes stay; within quotes a run of quotes after the closing one gives a '"' for
// every third quote counted with the opening one, and quoting ends unless the count
// leaves one over.
std::vector<std::string> SplitArguments(const std::string &text);

// argument as it goes into a command line for CommandLineToArgvW to read back: as it
// stands when it is not empty and holds no blank, tab, line feed, vertical tab or '"';
// otherwise in quotes, with the backslashes before a '"' and at the end doubled and each
// '"' escaped.
std::string QuoteArgument(const std::string &argument);

// For a batch command: the character of argument that cmd.exe would act on whatever the
// quoting ('"', '%', '!', a control character), or '\0' when there is none.
char BatchUnsafeCharacter(const std::string &argument);
// For a batch command (BatchUnsafeCharacter gave '\0'): in quotes unless it is made of
// letters, digits and #$*+-./:?@\_~ (and text beyond ASCII) only and does not end in a
// backslash; the backslashes at its end doubled, as QuoteArgument does.
std::string QuoteBatchArgument(const std::string &argument);

// Where command holds the placeholder as a word after its program (a blank before it,
// a blank or the end after it), from from on; npos when nowhere.
size_t FindPlaceholder(const std::string &command, size_t from = 0);

// Why the placeholder in command cannot be where it is ("" when command holds none, or
// one as a word after the program): the build refuses such a command.
std::string PlaceholderFault(const std::string &command);

// The manifest's command line as the run takes arguments: with none, unchanged; when no
// command holds the placeholder, the first one gets it at its end. Raises EArgumentError
// when a batch command that takes them cannot take one of them.
std::string CommandLineTakingArguments(const std::string &commandLine, const std::vector<std::string> &arguments);

// command with every placeholder replaced by the arguments, each quoted for the kind of
// command it is (batch or not) and one blank between them; with no arguments, the
// placeholder goes together with the blank before it.
std::string CommandWithArguments(const std::string &command, const std::vector<std::string> &arguments);
