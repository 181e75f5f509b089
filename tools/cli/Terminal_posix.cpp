// See Terminal.h.
#include "tools/cli/Terminal.h"

#include <cstdio>

#include <unistd.h>

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
