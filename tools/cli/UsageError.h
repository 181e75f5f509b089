// The wrong command line: what a command raises for arguments it cannot take.
#pragma once

#include "rtl/Exception.h"

// A wrong command line: exit status 2, with the command's usage.
VESTREL_DECLARE_EXCEPTION(EUsageError, Exception);
