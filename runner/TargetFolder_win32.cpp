#include "runner/TargetFolder.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

#include "rtl/Win32Classes.h"
#include "runner/package/Manifest.h"
#include "runner/SetupProc.h"

namespace {

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);   // STATUS_OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);   // STATUS_OBJECT_PATH_NOT_FOUND
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);     // STATUS_NO_SUCH_FILE

// An open's answer for a name that is taken but leads nowhere: a dangling link.
bool LeadsNowhere(NTSTATUS status) { return status == kNameNotFound || status == kPathNotFound || status == kNoSuchFile; }

// From ntdll, which every process has mapped: looked up, not imported, so that the
// launcher's import table names only KnownDLLs.
using TNtCreateFile = NTSTATUS(NTAPI *)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using TNtStatusToDosError = ULONG(NTAPI *)(NTSTATUS);

void (*NtdllFunction(const char *name))() {
  return reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name));
}

DWORD ErrorOf(NTSTATUS status) {
  static const auto convert = reinterpret_cast<TNtStatusToDosError>(NtdllFunction("RtlNtStatusToDosError"));
  return convert != nullptr ? convert(status) : ERROR_GEN_FAILURE;
}

std::string ReasonOf(DWORD error) { return Utf8FromAnsi(SysErrorMessage(error)); }

// Sharing for what is only looked at or walked through; the access a folder on the way takes.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens or creates name (one name, UTF-8) in the folder open as parent, the object at
// the name itself when it is a reparse point.
NTSTATUS OpenIn(HANDLE parent, const std::string &name, ACCESS_MASK access, ULONG share, ULONG disposition,
                ULONG options, HANDLE *opened) {
  static const auto create = reinterpret_cast<TNtCreateFile>(NtdllFunction("NtCreateFile"));
  *opened = INVALID_HANDLE_VALUE;
  if (create == nullptr) return static_cast<NTSTATUS>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
  TWideText wide(name);
  UNICODE_STRING text;
  text.Buffer = wide.Data();
  text.Length = static_cast<USHORT>(wide.Length() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
             options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status >= 0) *opened = handle;
  return status;
}

// The name of an open object as the system resolves it (links followed): what
// GetFinalPathNameByHandleW reads, asked directly, since Wine's answers nothing past
// MAX_PATH. An NT path; "" when it has none.
std::string FinalPath(HANDLE handle) {
  using TNtQueryObject = NTSTATUS(NTAPI *)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<TNtQueryObject>(NtdllFunction("NtQueryObject"));
  constexpr ULONG kObjectNameInformation = 1;
  std::vector<uint8_t> buffer(sizeof(UNICODE_STRING) + 65536 + sizeof(wchar_t));
  ULONG length = 0;
  if (query == nullptr ||
      query(handle, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) < 0)
    return std::string();
  const UNICODE_STRING *name = reinterpret_cast<const UNICODE_STRING *>(buffer.data());
  std::vector<wchar_t> text(name->Buffer, name->Buffer + name->Length / sizeof(wchar_t));
  text.push_back(L'\0');
  return Utf8FromWide(text.data());
}

bool SamePath(const std::string &a, const std::string &b) {
  return CompareStringOrdinal(TWideText(a).c_str(), -1, TWideText(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

enum class TFound { Plain, Link, OtherKind };

// What the open object is: the plain file or folder at expected (a final path), a link
// (a reparse point, or an object elsewhere: a Unix link under Wine), or the other kind.
TFound Inspect(HANDLE handle, const std::string &expected, bool folder) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return TFound::Link;
  const std::string final = FinalPath(handle);
  if (final.empty() || !SamePath(final, expected)) return TFound::Link;
  return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder ? TFound::Plain : TFound::OtherKind;
}

struct THandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit THandle(HANDLE h = INVALID_HANDLE_VALUE) : handle(h) {}
  ~THandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  THandle(const THandle &) = delete;
  THandle &operator=(const THandle &) = delete;
  HANDLE Release() {
    HANDLE h = handle;
    handle = INVALID_HANDLE_VALUE;
    return h;
  }
};

[[noreturn]] void ThrowLink(const std::string &path) {
  throw ETargetLink(Format("%s is a link: nothing is written through it", path.c_str()));
}

// "<failure, of path>: <the system's reason>".
[[noreturn]] void ThrowFault(const char *failure, const std::string &path, DWORD error) {
  const std::string reason = ReasonOf(error);
  throw ETargetFault(Format(failure, path.c_str()) + ": " + reason, reason);
}

// Deletes what the handle (opened with DELETE access) names, through the handle.
bool DeleteThrough(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

}  // namespace

TTargetFolder::TTargetFolder(const std::string &dir, bool explainWriteFaults)
    : path_(dir.empty() || dir.back() == '\\' ? dir : dir + '\\'), explainWriteFaults_(explainWriteFaults) {
  // Links to the folder and above it are followed: the caller chose the path. Without
  // delete sharing it cannot be renamed or swapped while the run writes below it.
  root_ = CreateFileW(LongPath(path_).c_str(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  rootError_ = root_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (root_ != INVALID_HANDLE_VALUE) {
    finalPath_ = FinalPath(root_);
    if (!finalPath_.empty() && finalPath_.back() == '\\') finalPath_.pop_back();  // a drive's root
    if (finalPath_.empty()) {
      rootError_ = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_PATH_NOT_FOUND;
      CloseHandle(root_);
      root_ = INVALID_HANDLE_VALUE;
    }
  }
}

TTargetFolder::~TTargetFolder() {
  if (root_ != INVALID_HANDLE_VALUE) CloseHandle(root_);
}

void *TTargetFolder::OpenParent(const std::string &relative, std::string *leaf, const char *failure) {
  if (root_ == INVALID_HANDLE_VALUE) ThrowFault(failure, path_ + relative, rootError_);
  std::vector<std::string> names;
  for (size_t start = 0, end;; start = end + 1) {
    end = relative.find(PathSeparator, start);
    names.push_back(relative.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
  }
  *leaf = names.back();
  names.pop_back();
  HANDLE folder = root_;
  std::string walked;
  for (const std::string &name : names) {
    walked += (walked.empty() ? "" : "\\") + name;
    HANDLE next = INVALID_HANDLE_VALUE;
    const NTSTATUS status = OpenIn(folder, name, kFolderAccess, kShareAll, FILE_OPEN, 0, &next);
    if (folder != root_) CloseHandle(folder);
    if (status < 0) {
      if (LeadsNowhere(status)) ThrowLink(path_ + walked);  // a dangling link
      ThrowFault(failure, path_ + relative, ErrorOf(status));
    }
    const TFound found = Inspect(next, finalPath_ + "\\" + walked, true);
    if (found != TFound::Plain) {
      CloseHandle(next);
      if (found == TFound::Link) ThrowLink(path_ + walked);
      ThrowFault(failure, path_ + relative, ERROR_DIRECTORY);
    }
    folder = next;
  }
  return folder;
}

bool TTargetFolder::MakeFolder(const std::string &relative) {
  static const char failure[] = "Cannot create the directory %s";
  std::string leaf;
  HANDLE parent = OpenParent(relative, &leaf, failure);
  THandle parentHolder(parent != root_ ? parent : INVALID_HANDLE_VALUE);
  const std::string expected = finalPath_ + "\\" + relative;
  HANDLE made = INVALID_HANDLE_VALUE;
  NTSTATUS status = OpenIn(parent, leaf, kFolderAccess, kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE, &made);
  const bool isNew = status >= 0;
  // There already (an earlier entry's, or in the /X folder): fine when it is a plain folder.
  if (status == kNameCollision) status = OpenIn(parent, leaf, kFolderAccess, kShareAll, FILE_OPEN, 0, &made);
  // The name is taken but names nothing that opens: a dangling link.
  if (LeadsNowhere(status)) ThrowLink(path_ + relative);
  if (status < 0) ThrowFault(failure, path_ + relative, ErrorOf(status));
  THandle holder(made);
  const TFound found = Inspect(made, expected, true);
  if (found == TFound::Link) ThrowLink(path_ + relative);
  if (found == TFound::OtherKind) ThrowFault(failure, path_ + relative, ERROR_FILE_EXISTS);
  return isNew;
}

void *TTargetFolder::CreateReplacing(const std::string &relative) {
  static const char failure[] = "Cannot create file %s";
  const std::string path = path_ + relative;
  std::string leaf;
  HANDLE parent = OpenParent(relative, &leaf, failure);
  THandle parentHolder(parent != root_ ? parent : INVALID_HANDLE_VALUE);
  const std::string expected = finalPath_ + "\\" + relative;
  constexpr ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE | DELETE;
  HANDLE file = INVALID_HANDLE_VALUE;
  NTSTATUS status = OpenIn(parent, leaf, access, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file);
  if (status == kNameCollision) {
    // What stands there goes only when it is a plain file of this folder, through a
    // handle to it: a link is never followed, nor removed in place of what it names.
    HANDLE standing = INVALID_HANDLE_VALUE;
    status = OpenIn(parent, leaf, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, &standing);
    if (LeadsNowhere(status)) ThrowLink(path);
    if (status < 0) ThrowFault(failure, path, ErrorOf(status));
    THandle holder(standing);
    const TFound found = Inspect(standing, expected, false);
    if (found == TFound::Link) ThrowLink(path);
    if (found == TFound::OtherKind) ThrowFault(failure, path, ERROR_DIRECTORY);
    if (!DeleteThrough(standing)) ThrowFault(failure, path, GetLastError());
    CloseHandle(holder.Release());
    status = OpenIn(parent, leaf, access, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file);
  }
  if (status < 0) ThrowFault(failure, path, ErrorOf(status));
  THandle holder(file);
  // Made by this call, but where it landed is checked too: a folder swapped for a link
  // between the checks above and the create.
  if (Inspect(file, expected, false) != TFound::Plain) ThrowLink(path);
  return holder.Release();
}

void *TTargetFolder::OpenToEmpty(const std::string &relative) {
  static const char failure[] = "Cannot create file %s";
  const std::string path = path_ + relative;
  std::string leaf;
  HANDLE parent = OpenParent(relative, &leaf, failure);
  THandle parentHolder(parent != root_ ? parent : INVALID_HANDLE_VALUE);
  const std::string expected = finalPath_ + "\\" + relative;
  HANDLE file = INVALID_HANDLE_VALUE;
  NTSTATUS status = OpenIn(parent, leaf, GENERIC_WRITE, FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file);
  if (status == kNameCollision) {
    // Looked at first with no right to its data; opened for writing only once it is
    // known to be the plain file named, through that same object.
    HANDLE standing = INVALID_HANDLE_VALUE;
    status = OpenIn(parent, leaf, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, &standing);
    if (LeadsNowhere(status)) ThrowLink(path);
    if (status < 0) ThrowFault(failure, path, ErrorOf(status));
    THandle holder(standing);
    const TFound found = Inspect(standing, expected, false);
    if (found == TFound::Link) ThrowLink(path);
    if (found == TFound::OtherKind) ThrowFault(failure, path, ERROR_DIRECTORY);
    file = ReOpenFile(standing, GENERIC_WRITE, FILE_SHARE_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) ThrowFault(failure, path, GetLastError());
    SetEndOfFile(file);
    return file;
  }
  if (status < 0) ThrowFault(failure, path, ErrorOf(status));
  THandle holder(file);
  if (Inspect(file, expected, false) != TFound::Plain) ThrowLink(path);
  return holder.Release();
}

void TTargetFolder::Copy(const std::string &from, const std::string &to) {
  std::string leaf;
  HANDLE parent = OpenParent(from, &leaf, "Cannot open file %s");
  THandle parentHolder(parent != root_ ? parent : INVALID_HANDLE_VALUE);
  HANDLE source = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      OpenIn(parent, leaf, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &source);
  if (status < 0) ThrowFault("Cannot open file %s", path_ + from, ErrorOf(status));
  THandle sourceHolder(source);
  if (Inspect(source, finalPath_ + "\\" + from, false) != TFound::Plain) ThrowLink(path_ + from);
  TTargetFile copy(*this, to);
  try {
    std::vector<uint8_t> buffer(size_t{1} << 20);
    DWORD read = 0;
    while (ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0)
      copy.Put(buffer.data(), read);
    copy.Close();
  } catch (const EWriteError &) {
    if (explainWriteFaults_) copy.Discard();
    throw;
  }
}

TTargetFile::~TTargetFile() {
  if (file_ != nullptr) CloseHandle(file_);
}

void TTargetFile::Put(const uint8_t *data, size_t size) {
  if (file_ == nullptr) file_ = folder_.CreateReplacing(relative_);
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));  // WriteFile counts in 32 bits
    DWORD written = 0;
    const bool wrote = WriteFile(file_, data, piece, &written, nullptr) != FALSE;
    if (!wrote || written != piece) {
      // A write that stops short without an error: the disk took what fitted.
      const DWORD error = wrote ? ERROR_DISK_FULL : GetLastError();
      if (!folder_.ExplainsWriteFaults()) throw EWriteError("Stream write error");
      throw EWriteError(Format("Cannot write the file %s: %s", (folder_.Path() + relative_).c_str(),
                               ReasonOf(error).c_str()));
    }
    data += piece;
    size -= piece;
    bytes_ += piece;
  }
}

void TTargetFile::Close() {
  if (file_ == nullptr) file_ = folder_.CreateReplacing(relative_);
  CloseHandle(file_);
  file_ = nullptr;
}

void TTargetFile::Discard() {
  if (file_ == nullptr) return;
  DeleteThrough(file_);
  CloseHandle(file_);
  file_ = nullptr;
}

unsigned long TTargetFolder::Remove(const std::string &relative) {
  std::string leaf;
  HANDLE parent = INVALID_HANDLE_VALUE;
  try {
    parent = OpenParent(relative, &leaf, "Cannot remove %s");
  } catch (const ETargetFault &) {
    return ERROR_PATH_NOT_FOUND;
  } catch (const ETargetLink &) {
    return ERROR_CANT_RESOLVE_FILENAME;
  }
  THandle parentHolder(parent != root_ ? parent : INVALID_HANDLE_VALUE);
  HANDLE standing = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      OpenIn(parent, leaf, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &standing);
  if (status < 0) return ErrorOf(status);
  THandle holder(standing);
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool reparsePoint =
      GetFileInformationByHandle(standing, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!reparsePoint && Inspect(standing, finalPath_ + "\\" + relative, false) != TFound::Plain)
    return ERROR_CANT_RESOLVE_FILENAME;
  return DeleteThrough(standing) ? ERROR_SUCCESS : GetLastError();
}
