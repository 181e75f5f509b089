// What a folder holds, all the way down, as the tree tests compare it: shared by probe.exe
// (which lists its current directory while the launcher's files are there) and the tests.
//
// Header-only: probe.exe links nothing of the test support. Wide functions, the root
// prefixed with \\?\ so that names of any script and paths past MAX_PATH are listed.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtl/Win32Classes.h"

namespace e2e {

// root (UTF-8, a full path) as the wide functions take it past MAX_PATH.
inline std::wstring LongWidePath(const std::string &root) {
  const std::wstring wide = TWideText(root).c_str();
  return wide.compare(0, 4, L"\\\\?\\") == 0 ? wide : L"\\\\?\\" + wide;
}

// Every path below root, relative and in UTF-8, '\' between the names, a folder with a
// '\' at its end; sorted by bytes.
inline std::vector<std::string> ListTree(const std::string &root) {
  std::vector<std::string> paths;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((LongWidePath(root) + L"\\" + TWideText(folder).c_str() + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::string name = Utf8FromWide(found.cFileName);
      if (name == "." || name == "..") continue;
      const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      paths.push_back(folder + name + (isFolder ? "\\" : ""));
      if (isFolder) pending.push_back(folder + name + "\\");
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The bytes of a file below root (path relative, UTF-8); empty when it cannot be read.
inline std::string ReadTreeFile(const std::string &root, const std::string &path) {
  HANDLE file = CreateFileW((LongWidePath(root) + L"\\" + TWideText(path).c_str()).c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

}  // namespace e2e
