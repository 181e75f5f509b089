#include "runner/RunLog.h"

#include "rtl/Win32Classes.h"

TRunLog::~TRunLog() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void TRunLog::Open(const std::string &path) {
  // A link at the path is opened as itself, not followed, and refused: someone else may
  // have planted it where an elevated run writes its log.
  HANDLE file = CreateFileW(TWideText(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw EFCreateError(Format("Cannot create log file %s: %s", path.c_str(),
                               Utf8FromAnsi(SysErrorMessage(GetLastError())).c_str()));
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(file);
    throw EFCreateError(Format("Cannot create log file %s: it is a link", path.c_str()));
  }
  SetEndOfFile(file);  // emptied, as a new log
  file_ = file;
}

void TRunLog::Line(const std::string &text) {
  if (file_ == INVALID_HANDLE_VALUE) return;
  const std::string line = text + "\r\n";
  DWORD written = 0;
  WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool WriteStdHandle(DWORD which, const std::string &text) {
  // A GUI program has no standard handles unless its starter passed some; a handle
  // value it inherited without the object reads as FILE_TYPE_UNKNOWN.
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN) return false;
  DWORD written = 0;
  return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}
