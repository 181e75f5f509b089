// The run's exit code from its commands' codes: a reboot request that is a success must
// not hide a later failure, and the strongest reboot request is what the run reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/ExitCodes.h"

namespace {

struct TCase {
  const char *name;
  std::vector<uint32_t> successCodes;  // empty: the default list
  std::vector<uint32_t> commandCodes;  // as the commands end, in order
  uint32_t exitCode;
  size_t commandsRun;  // how many commands start before the run ends
};

const TCase kCases[] = {
    {"no command", {}, {}, 0, 0},
    {"every command 0", {}, {0, 0, 0}, 0, 3},
    {"a failure after a reboot request is not hidden", {}, {3010, 1603, 0}, 1603, 2},
    {"the first failure ends the run", {}, {0, 7, 3}, 7, 2},
    {"a failure first", {}, {1618, 0}, 1618, 1},
    {"an initiated reboot outranks a required one", {}, {0, 3010, 1641}, 1641, 3},
    {"... whichever comes first", {}, {1641, 3010, 0}, 1641, 3},
    {"a required reboot outranks 0", {}, {3010, 0}, 3010, 2},
    {"1707 is a success that reports 0", {}, {1707, 0}, 0, 2},
    {"1707 does not hide a reboot request", {}, {3010, 1707}, 3010, 2},
    {"-1 is a failure", {}, {0, 0xFFFFFFFFu}, 0xFFFFFFFFu, 2},
    {"a vendor's code is a success that reports 0", {0, 5}, {5, 0}, 0, 2},
    {"the vendor's list replaces the default one", {0, 5}, {3010, 0}, 3010, 1},
    {"the vendor's list keeps a reboot request it holds", {0, 5, 3010}, {5, 3010, 5}, 3010, 3},
    {"the highest code there is", {0, 4294967295u}, {4294967295u, 0}, 0, 2},
};

TEST(ExitCodes, TheFirstFailureEndsTheRunAndTheStrongestRebootIsReported) {
  for (const TCase &c : kCases) {
    SCOPED_TRACE(c.name);
    TCommandsOutcome outcome;
    size_t run = 0;
    for (uint32_t code : c.commandCodes) {
      if (outcome.Failed) break;  // as the loop does: no further command starts
      ++run;
      outcome = AfterCommand(outcome, code, c.successCodes);
    }
    EXPECT_EQ(outcome.ExitCode, c.exitCode);
    EXPECT_EQ(run, c.commandsRun);
    EXPECT_EQ(outcome.Failed, !IsSuccessCode(c.exitCode, c.successCodes));
  }
}

TEST(ExitCodes, AFailedOutcomeStaysAsItIs) {
  const TCommandsOutcome failed = AfterCommand(TCommandsOutcome(), 1603, {});
  for (uint32_t code : {0u, 1641u, 3010u, 7u}) {
    const TCommandsOutcome after = AfterCommand(failed, code, {});
    EXPECT_EQ(after.ExitCode, 1603u) << code;
    EXPECT_TRUE(after.Failed) << code;
  }
}

TEST(ExitCodes, TheDefaultSuccessCodesAreWhatDeploymentToolsReadAsSuccess) {
  for (uint32_t code : {0u, 1641u, 1707u, 3010u}) EXPECT_TRUE(IsSuccessCode(code, {})) << code;
  for (uint32_t code : {1u, 2u, 1602u, 1603u, 1618u, 3011u, 0xFFFFFFFFu}) EXPECT_FALSE(IsSuccessCode(code, {})) << code;
}

}  // namespace
