// The exit code of a run with switches, from the exit codes of its setup commands: what
// a deployment tool reads to decide between success, a reboot and a failure.
//
// Portable. Not for splash or child mode, whose exit codes do not depend on the
// commands, nor for the launcher's own failures (ExitLaunchFailed, ExitBadSwitch).
// Rules: a command's code is a success when the vendor's list holds it (an empty list:
// DefaultSuccessCodes). The first command whose code is none ends the run with that
// code, and no later command starts. When every command succeeds the run exits with the
// strongest reboot request among them: ExitRebootInitiated over ExitRebootRequired over
// 0; any other success code counts as 0, since a deployment tool may read it as failure.
#pragma once

#include <cstdint>
#include <vector>

// ERROR_SUCCESS_REBOOT_INITIATED: done, and the setup program has started a restart.
constexpr uint32_t ExitRebootInitiated = 1641;
// ERROR_SUCCESS_REBOOT_REQUIRED: done, and a restart is needed to finish.
constexpr uint32_t ExitRebootRequired = 3010;

struct TCommandsOutcome {
  uint32_t ExitCode = 0;  // the run's exit code so far
  bool Failed = false;    // a command ended with no success code: start no further one
};

bool IsSuccessCode(uint32_t commandCode, const std::vector<uint32_t> &successCodes);

// The outcome once one more command has ended with commandCode. A failed outcome stays
// as it is: no command runs after it.
TCommandsOutcome AfterCommand(const TCommandsOutcome &soFar, uint32_t commandCode,
                              const std::vector<uint32_t> &successCodes);
