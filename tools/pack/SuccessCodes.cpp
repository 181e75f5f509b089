#include "tools/pack/SuccessCodes.h"

#include <algorithm>

#include "tools/cli/UsageError.h"

std::vector<uint32_t> ParseSuccessCodes(const std::string &value) {
  std::vector<uint32_t> codes;
  size_t at = 0;
  while (at <= value.size()) {
    const size_t end = std::min(value.find(',', at), value.size());
    const std::string code = value.substr(at, end - at);
    if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos)
      throw EUsageError("--success-codes takes exit codes separated by commas (0,3010,...), not \"" + value + "\"");
    // Leading zeros are fine; past ten digits the value is out of range anyway.
    const size_t digits = code.find_first_not_of('0');
    const std::string significant = digits == std::string::npos ? "0" : code.substr(digits);
    if (significant.size() > 10 || std::stoull(significant) > UINT32_MAX)
      throw EUsageError("--success-codes: " + code + " is no exit code (0 to 4294967295)");
    codes.push_back(static_cast<uint32_t>(std::stoull(significant)));
    at = end + 1;
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (codes.front() != 0)
    throw EUsageError("--success-codes must hold 0: a run whose commands all succeed exits with 0, so a command's 0 "
                      "cannot mean failure");
  return codes;
}
