// The setup commands of the manifest's first line: consumed from the front, split on
// '|', each turned into the command text that starts it from the temporary directory.
//
// Portable. Not for starting processes (SetupProc does that).
// Rules: the list ends at the first empty command, so a leading '|', "||" or a trailing
// '|' ends it; a command's program is its text up to the first blank, made a full path
// by TempDir (which ends in a backslash) and quoted; the rest, from that blank on, is
// passed unchanged. A program that is no packed file but one of the few system programs
// (SystemProgramFile) starts from Windows' system folder instead.
#pragma once

#include <string>

// Removes the next command and its '|' from commandLine and returns it (empty: stop).
std::string NextCommand(std::string &commandLine);

// The program's full path: tempDir followed by the command up to its first blank.
std::string CommandProgramPath(const std::string &tempDir, const std::string &command);

// The text given to the new process: the quoted full program path and the rest.
std::string CommandText(const std::string &tempDir, const std::string &command);

// The program's arguments: the rest without the blank that separates it, as the shell
// takes them when it starts the program itself (it puts that blank back).
std::string CommandArguments(const std::string &command);

// True when the program is a batch file (.bat or .cmd, any case), which only cmd.exe
// runs.
bool IsBatchCommand(const std::string &command);

// The text that starts a batch command through cmd.exe at cmdPath, from the temporary
// directory as current directory: the program named relative to it ("\".\\run.bat\""),
// the rest unchanged. cmd expands %NAME% anywhere in its command line, so the temporary
// path (a user name may hold '%') must not be in it. /d leaves out AutoRun commands; /s
// takes the text between the first and the last quotation mark literally.
std::string BatchCommandText(const std::string &cmdPath, const std::string &command);

// The file in Windows' system folder that program names when it is one of the system
// programs a setup runs (cmd, msiexec, reg, ...; with ".exe" or without, any case), as
// "msiexec.exe"; empty for any other name, a path among them. The rule, the launcher's
// and the tool's: a packed file of the program's name comes first, as it always has.
std::string SystemProgramFile(const std::string &program);

// The text that starts a system program's command: the full path of its file in the
// system folder systemDir (no backslash at its end), quoted, and the rest unchanged.
std::string SystemCommandText(const std::string &systemDir, const std::string &command);
