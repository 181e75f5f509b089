// Whether standard error is a terminal, for the live progress line: one half per platform
// (Terminal_posix.cpp, Terminal_win32.cpp).
#pragma once

bool StderrIsTerminal();
