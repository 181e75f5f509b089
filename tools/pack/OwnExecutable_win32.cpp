// See OwnExecutable.h.
#include "tools/pack/OwnExecutable.h"

#include <windows.h>

std::string OwnExecutablePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}
