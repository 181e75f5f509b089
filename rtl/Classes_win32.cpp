// TMemoryStream::SaveToFile for Windows: created or emptied, read/write, no sharing,
// all bytes in one write.
#include "rtl/Classes.h"

#include <windows.h>

void TMemoryStream::SaveToFile(const std::string &path) const {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EFCreateError(Format("Cannot create file %s", path.c_str()));
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(size_);
  const BOOL ok = size == 0 || WriteFile(file, memory_, size, &written, nullptr);
  CloseHandle(file);
  if (!ok || written != size) throw EWriteError("Stream write error");
}
