// The launcher's switches: arguments that begin with '/', which the integer form of
// child mode never accepts (so before switches they only ever ended in the default
// error report). A command line whose first argument begins with '/' is read here;
// any other keeps its splash-mode or child-mode meaning.
//
// Portable. Not for acting on the switches: the main block does that.
// Rules: letters match in either case; /X:DIR and /L:FILE take the rest of their
// argument (ParamList has already removed the quotes) and refuse an empty one; /X and
// /L may be given once; /L goes with /S, /P or /X; /P and /S exclude each other; any
// other argument, with a '/' or without, is refused with a message that names it. The
// argument "--" ends them: what follows is the setup commands' (ParseSwitchLine).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit codes of a run started with switches, besides 0 and a setup program's own code.
constexpr int32_t ExitBadSwitch = 2;
// ERROR_INSTALL_FAILURE: what deployment tools already read as a failed installation.
constexpr int32_t ExitLaunchFailed = 1603;

// What a run does beyond splash and child mode, for the worker (TSetupThread). All off
// is today's launcher; the switches turn them on.
struct TRunOptions {
  // Started with switches: the exit code tells the outcome (set ExitCode to
  // ExitLaunchFailed before, for a worker that never gets going), a failure's reason
  // also goes to standard error (when there is one) and to the log, and a setup program
  // that demands elevation is started through the shell's prompt (as it is in every run
  // of a launcher built with an application manifest).
  bool Switched = false;
  // No window and no message box; console setup programs get no console window.
  bool Silent = false;
  // The progress window but nothing that waits for a person: a failure goes to standard
  // error and the log only (no box), and its temporary folder is removed as a silent run's.
  bool Passive = false;
  // Not empty: expand every payload into this directory (made when missing), run no
  // command and remove nothing.
  std::string ExtractDir;
  // Not empty: the plain-text log of the run (TRunLog).
  std::string LogFile;
  // The progress window was asked for but could not be shown; the log says so.
  bool NoWindowNote = false;
  // The arguments after "--", for the setup commands (runner/PassedArguments.h).
  std::vector<std::string> Arguments;
};

struct TSwitches {
  TRunOptions Run;    // Switched, and /S, /P, /X:DIR, /L:FILE
  bool Help = false;  // /?
  std::string Error;  // not empty: the command line is refused, for this reason
};

// True when the first argument begins with '/'.
bool IsSwitchForm(const std::vector<std::string> &params);

// The first argument of a command line not in the switch form that is a switch of
// another style ("-s", "--silent", "/S" after a number): '-' or '/' followed by a
// letter, or "--", and no number that child mode accepts. Such a line would otherwise
// end in child mode's error box, which stalls an unattended run. nullptr when none.
const std::string *WrongStyleSwitch(const std::vector<std::string> &params);

// The reason a command line is refused for an argument that is no switch: in the switch
// form, and in a launcher built never to be a child (child mode's numbers included).
std::string NotASwitch(const std::string &param);

// The log file a refused command line names with /L:FILE (the first one before "--"), or "".
std::string RefusedLineLogFile(const std::vector<std::string> &params);

// The launcher's own switches: params up to "--" and no further (none of them "--").
TSwitches ParseSwitches(const std::vector<std::string> &params);

// The argument after which the launcher reads no switch: the rest goes to the setup commands.
constexpr char ArgumentsMark[] = "--";

// A whole command line in the switch form (program first, UTF-8): the switches up to the
// first argument "--" (as ParamList splits it) by ParseSwitches, and the text after it
// split by SplitArguments (PassedArguments.h) into Run.Arguments, exact whatever its
// quotes and backslashes. "--" with /X (which runs no command) is refused.
TSwitches ParseSwitchLine(const std::string &commandLine);

// The switches and exit codes, one per line (CR LF), for the help box or standard output.
std::string SwitchHelpText(const std::string &programName);
