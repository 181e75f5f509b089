// What the tool's file reads and writes ask of the system, one half per platform
// (SystemFile_posix.cpp, SystemFile_win32.cpp): 64-bit positions, a file created only
// when its name is free, and the rule for following links in shared folders.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// The position of File, 64 bits also where long has 32; -1 on failure.
long long FileTell(std::FILE *File);
// File positioned at Offset from its start; 0 on success.
int FileSeek(std::FILE *File, long long Offset);

// A new file Path for writing, created exclusively (so never through a link planted
// there) with the permissions the umask gives; nullptr on failure, errno telling why,
// and NameTaken when a file of that name exists already.
std::FILE *CreateNewFile(const std::string &Path, bool &NameTaken);

// Raises Exception, naming Path (the output path given), when the system would not
// follow the symbolic link Link: one of another user in a sticky folder that all may
// write to (/tmp), unless the folder's owner owns it. Nothing on Windows.
void CheckLinkMayBeFollowed(const std::string &Path, const std::filesystem::path &Link);

// While one lives, the signals that remove a partial file (SIGINT, SIGTERM, SIGHUP) wait:
// a file created and registered for removal in its scope is never left behind by a
// signal that came between the two. Nothing on Windows, where Ctrl-C is no signal of
// the writing thread.
class TSignalsHeld {
public:
  TSignalsHeld();
  ~TSignalsHeld();
  TSignalsHeld(const TSignalsHeld &) = delete;
  TSignalsHeld &operator=(const TSignalsHeld &) = delete;

private:
  unsigned char saved_[128];  // the thread's signal mask before (a sigset_t on POSIX)
};
