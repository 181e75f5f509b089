// The values of the options that several commands take: --level, --codepage, --names.
#pragma once

#include <string>

#include "tools/cli/UsageError.h"

// The compression level of --level VALUE: one digit 1..9; raises EUsageError otherwise.
int ParseLevel(const std::string &Value);
// The Windows code page of --codepage VALUE: a number 1..65535; raises EUsageError otherwise.
unsigned ParseCodePage(const std::string &Value);
// --names VALUE: utf8 (the manifest's text goes into the launcher as UTF-8); true, or
// EUsageError. With --codepage it makes no sense: CheckNamesOptions refuses the pair.
bool ParseNames(const std::string &Value);
void CheckNamesOptions(bool Utf8Names, unsigned CodePage);
