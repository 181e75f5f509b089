// See Terminal.h.
#include "tools/cli/Terminal.h"

#include <cstdio>

#include <io.h>

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
