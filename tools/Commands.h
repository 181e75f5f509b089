// Commands of vestrelpack and the file helpers they share.
//
// Each command is one handler, declared here, defined in its own file and listed once
// in the command table of vestrelpack.cpp. A handler gets the arguments after the
// command name. It returns 0 on success, raises EUsageError for wrong arguments (exit
// status 2, with the command's usage) and lets any other Exception pass (exit status 1,
// message on standard error).
#pragma once

#include <string>
#include <vector>

#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(EUsageError, Exception);

using TArgs = std::vector<std::string>;

// expand INPUT OUTPUT: decodes one payload stream into OUTPUT.
int CmdExpand(const TArgs &Args);
// compress [--level N] INPUT OUTPUT: one file into one payload stream (levels 1-9, default 6).
int CmdCompress(const TArgs &Args);

// build --stub STUB.exe (--manifest MANIFEST [--dir DIR] | --header FILE [--payload NAME=FILE]...
// [--raw NAME=FILE]...) [--level N] -o OUT.exe: a launcher from a stub and payloads.
int CmdBuild(const TArgs &Args);
// list LAUNCHER.exe: the manifest and every payload resource with its stored size.
int CmdList(const TArgs &Args);
// verify LAUNCHER.exe: decodes every payload the manifest names; 1 if any fails.
int CmdVerify(const TArgs &Args);

// The whole content of a file; raises Exception "Cannot open file %s" or
// "Cannot read file %s".
std::vector<unsigned char> ReadWholeFile(const std::string &Path);

// Writes Size bytes to Path through a temporary file beside it that replaces Path only
// once every byte is written, so that a failure never leaves a partial Path behind.
void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size);
