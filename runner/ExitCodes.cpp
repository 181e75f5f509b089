#include "runner/ExitCodes.h"

#include <algorithm>
#include <iterator>

#include "runner/package/PackageForm.h"

namespace {

// How strongly a success asks for a restart: 0 none, 1 required, 2 initiated.
int RebootStrength(uint32_t code) { return code == ExitRebootInitiated ? 2 : code == ExitRebootRequired ? 1 : 0; }

}  // namespace

bool IsSuccessCode(uint32_t commandCode, const std::vector<uint32_t> &successCodes) {
  if (successCodes.empty())
    return std::find(std::begin(DefaultSuccessCodes), std::end(DefaultSuccessCodes), commandCode) !=
           std::end(DefaultSuccessCodes);
  return std::find(successCodes.begin(), successCodes.end(), commandCode) != successCodes.end();
}

TCommandsOutcome AfterCommand(const TCommandsOutcome &soFar, uint32_t commandCode,
                              const std::vector<uint32_t> &successCodes) {
  if (soFar.Failed) return soFar;
  if (!IsSuccessCode(commandCode, successCodes)) return {commandCode, true};
  TCommandsOutcome outcome = soFar;
  if (RebootStrength(commandCode) > RebootStrength(outcome.ExitCode)) outcome.ExitCode = commandCode;
  return outcome;
}
