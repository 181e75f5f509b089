// The running tool's own file, where the stubs installed with it are looked for: one half
// per platform (OwnExecutable_posix.cpp, OwnExecutable_win32.cpp).
#pragma once

#include <string>

// The full path of the running program's own executable, symbolic links resolved on
// Linux; "" when the system does not tell.
std::string OwnExecutablePath();
