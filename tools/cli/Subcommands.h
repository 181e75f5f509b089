// The subcommands of vestrelpack.
//
// Each command is one handler, declared here, defined in its own file and listed once
// in the command table of vestrelpack.cpp. A handler gets the arguments after the
// command name. It returns 0 on success, raises EUsageError for wrong arguments (exit
// status 2, with the command's usage) and lets any other Exception pass (exit status 1,
// message on standard error).
#pragma once

#include <string>
#include <vector>

#include "tools/cli/UsageError.h"

using TArgs = std::vector<std::string>;

// expand INPUT OUTPUT: decodes one payload stream into OUTPUT; expand LAUNCHER.exe DIR:
// every file of a launcher (of either codec) into DIR.
int CmdExpand(const TArgs &Args);
// expand's second form: every payload of Launcher expanded into Dir as the launcher does.
int ExpandLauncher(const std::string &Launcher, const std::string &Dir);
// compress [--level N] INPUT OUTPUT: one file into one payload stream (levels 1-9, default 6).
int CmdCompress(const TArgs &Args);

// build [--stub STUB.exe | --arch i686|x86_64] (--manifest MANIFEST [--dir DIR] | --dir DIR
// --command CMD... | --header FILE [--payload NAME=FILE]... [--raw NAME=FILE]...) [--level N]
// [-j N] -o OUT.exe: a launcher from a stub and payloads, compressed on N threads.
int CmdBuild(const TArgs &Args);
// build's arguments (a project's too) read and refused as build would, without -o or a
// stub: nothing is opened but the project.
void CheckBuildArgs(const TArgs &Args);
// check: build's arguments without -o; every check of build, nothing compressed or written.
int CmdCheck(const TArgs &Args);
// init --dir DIR --command CMD... [-o MANIFEST]: a manifest made from DIR's files, to edit;
// init --project [build's options] [-o PROJECT.vproj]: a project file of those options.
int CmdInit(const TArgs &Args);
// list LAUNCHER.exe: the manifest and every payload resource with its stored size.
int CmdList(const TArgs &Args);
// verify LAUNCHER.exe: decodes every payload the manifest names; 1 if any fails.
int CmdVerify(const TArgs &Args);
