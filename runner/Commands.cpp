#include "runner/Commands.h"

std::string NextCommand(std::string &commandLine) {
  const size_t bar = commandLine.find('|');
  const size_t length = bar == std::string::npos ? commandLine.size() : bar;
  std::string command = commandLine.substr(0, length);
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
