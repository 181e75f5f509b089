// --success-codes LIST of vestrelpack build: the setup commands' exit codes that count
// as success in the launcher's runs with switches (the form's success=, ExitCodes.h).
//
// Portable. Not for the launcher: it reads the list from its form, already checked.
// Rules: decimal numbers 0 to 4294967295 separated by commas, no blanks or signs; given
// in any order and more than once, returned ascending and each once, as the form holds
// them; 0 must be among them, since a run whose commands all succeed exits with 0 (or a
// reboot code), so a 0 that meant failure would read as success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The list, ascending, each code once; raises EUsageError naming what is wrong.
std::vector<uint32_t> ParseSuccessCodes(const std::string &value);
