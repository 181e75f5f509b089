// See SystemFile.h.
#include "tools/files/SystemFile.h"

#include <cstdint>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Does file positioning, exclusive creation and signal holding with the Microsoft C runtime and
// Win32 calls; positions go through the 64-bit variants because long has 32 bits on Windows, and
// the link check and signal guard are empty.
long long FileTell(std::FILE *File) { return static_cast<long long>(_ftelli64(File)); }

int FileSeek(std::FILE *File, long long Offset) { return _fseeki64(File, Offset, SEEK_SET); }

std::FILE *CreateNewFile(const std::string &Path, bool &NameTaken) {
  NameTaken = false;
  HANDLE h = CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Only a taken name is reported as such, so CreateUnique tries another tag; other errors end
    // its loop.
    NameTaken = GetLastError() == ERROR_FILE_EXISTS;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  std::FILE *file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (file == nullptr) std::remove(Path.c_str());
  return file;
}

// The rule is the Linux kernel's (fs.protected_symlinks); Windows has none of the kind to apply.
void CheckLinkMayBeFollowed(const std::string &Path, const std::filesystem::path &Link) { (void)Path, (void)Link; }

TSignalsHeld::TSignalsHeld() {}
TSignalsHeld::~TSignalsHeld() {}
