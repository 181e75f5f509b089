// See OwnExecutable.h.
#include "tools/pack/OwnExecutable.h"

#include <filesystem>
#include <system_error>

std::string OwnExecutablePath() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}
