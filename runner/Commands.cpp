/*
 * Takes setup commands off the front of a list and builds the texts that start them. Every
 * function splits a command at its first blank, so a program name cannot contain one, and a
 * command without a blank has no arguments.
 */
#include "runner/Commands.h"

#include "rtl/SysUtils.h"

std::string NextCommand(std::string &commandLine) {
  const size_t bar = commandLine.find('|');
  const size_t length = bar == std::string::npos ? commandLine.size() : bar;
  std::string command = commandLine.substr(0, length);
  // From "a||b" the first call leaves "|b"; the second returns an empty command and leaves "b", so
  // the caller has to stop there.
  commandLine.erase(0, bar == std::string::npos ? length : length + 1);
  return command;
}

std::string CommandProgramPath(const std::string &tempDir, const std::string &command) {
  return tempDir + command.substr(0, command.find(' '));
}

std::string CommandText(const std::string &tempDir, const std::string &command) {
  const size_t blank = command.find(' ');
  const std::string rest = blank == std::string::npos ? std::string() : command.substr(blank);
  return '"' + CommandProgramPath(tempDir, command) + '"' + rest;
}

std::string CommandArguments(const std::string &command) {
  const size_t blank = command.find(' ');
  return blank == std::string::npos ? std::string() : command.substr(blank + 1);
}

bool IsBatchCommand(const std::string &command) {
  const std::string program = command.substr(0, command.find(' '));
  // Also keeps size() - 4 from wrapping below zero.
  if (program.size() < 4) return false;
  std::string extension = program.substr(program.size() - 4);
  for (char &c : extension) c = UpCaseAscii(c);
  return extension == ".BAT" || extension == ".CMD";
}

std::string BatchCommandText(const std::string &cmdPath, const std::string &command) {
  const size_t blank = command.find(' ');
  const std::string rest = blank == std::string::npos ? std::string() : command.substr(blank);
  // For "run.bat /q" the part after /c is "".\run.bat" /q": the outer quotes are the pair that /s
  // strips, the inner pair encloses the program.
  return '"' + cmdPath + "\" /d /s /c \"\".\\" + command.substr(0, blank) + '"' + rest + '"';
}
