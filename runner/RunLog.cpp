#include "runner/RunLog.h"

#include <vector>

#include "rtl/Win32Classes.h"
#include "runner/TargetFolder.h"

TRunLog::~TRunLog() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void TRunLog::Open(const std::string &path) {
  // The folder the path names is the user's choice and may be reached through links; the
  // log's own name is never followed: someone else may have planted a link there, where
  // an elevated run writes its log.
  const TWideText wide(path);
  const DWORD units = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::vector<wchar_t> full(units + 1, L'\0');
  wchar_t *name = nullptr;
  if (units == 0 || GetFullPathNameW(wide.c_str(), units + 1, full.data(), &name) == 0 || name == nullptr)
    throw EFCreateError(Format("Cannot create log file %s: %s", path.c_str(),
                               Utf8FromAnsi(SysErrorMessage(units == 0 ? GetLastError() : ERROR_INVALID_NAME)).c_str()));
  const std::string leaf = Utf8FromWide(name);
  *name = L'\0';
  try {
    TTargetFolder folder(Utf8FromWide(full.data()), false);
    file_ = folder.OpenToEmpty(leaf);
  } catch (const ETargetLink &) {
    throw EFCreateError(Format("Cannot create log file %s: it is a link", path.c_str()));
  } catch (const ETargetFault &fault) {
    throw EFCreateError(Format("Cannot create log file %s: %s", path.c_str(), fault.Reason.c_str()));
  }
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
