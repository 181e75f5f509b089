// See TargetDir.h. Windows opens no name relative to a handle without the native API, so
// each folder on the way is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT: a link or
// junction is seen, not followed, and refused) and held without FILE_SHARE_DELETE, which
// keeps it from being renamed or replaced while a file below it is written. Paths start
// from the target folder's final path, resolved once.
#include "tools/files/TargetDir.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "rtl/Exception.h"
#include "tools/files/ReplacingFile.h"
#include "tools/text/Printable.h"
#include "tools/files/TargetPath.h"

// The folders from the target folder down, each held open, and the last one's path.
struct TTargetDir::THeld {
  THeld() = default;
  ~THeld() {
    for (HANDLE h : Handles) CloseHandle(h);
  }
  THeld(const THeld &) = delete;
  THeld &operator=(const THeld &) = delete;
  std::vector<HANDLE> Handles;
  std::wstring Path;
};

namespace {

// UTF-8 text (a UTF-8 package's names), or else text in the ANSI code page (the
// command line, a single-byte package's names).
std::wstring Wide(const std::string &text) {
  if (text.empty()) return std::wstring();
  UINT codePage = CP_UTF8;
  int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (units <= 0) {
    codePage = CP_ACP;
    units = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  }
  std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &wide[0], units);
  return wide;
}

std::string SystemReason(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  return n > 0 ? std::string(text, n) : "error " + std::to_string(error);
}

// The folder at path held open as itself; INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenFolder(const std::wstring &path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The final path of what h holds: under Wine a Unix link shows as a plain folder, and
// only its final path, that of what it names, tells it from one.
std::wstring FinalPath(HANDLE h) {
  std::vector<wchar_t> resolved(32768);
  const DWORD n = GetFinalPathNameByHandleW(h, resolved.data(), DWORD(resolved.size()), FILE_NAME_NORMALIZED);
  std::wstring path = n > 0 && n < resolved.size() ? std::wstring(resolved.data(), n) : std::wstring();
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// Why the name held by h, opened at path, is no folder to write into, or "".
std::string FolderFault(HANDLE h, const std::wstring &path, const std::string &shown) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    const DWORD error = GetLastError();
    return shown + ": " + SystemReason(error);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return shown + " is a symbolic link or junction, which expand does not follow below the folder it is given";
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return shown + " is no folder";
  if (_wcsicmp(FinalPath(h).c_str(), path.c_str()) != 0)
    return shown + " is a symbolic link, which expand does not follow below the folder it is given";
  return "";
}

// The folders names[0..count) below root, each made unless it is there, held open.
std::unique_ptr<TTargetDir::THeld> WalkFolders(const TTargetDir::THeld &root, const std::string &rootPath,
                                               const std::vector<std::string> &names, size_t count,
                                               const std::string &what) {
  std::unique_ptr<TTargetDir::THeld> held(new TTargetDir::THeld);
  held->Path = root.Path;
  for (size_t i = 0; i < count; ++i) {
    const std::string shown = ShownTargetPath(rootPath, names, i + 1, '\\');
    held->Path += L"\\" + Wide(names[i]);
    if (!CreateDirectoryW(held->Path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD error = GetLastError();
      throw Exception("Cannot " + what + ": " + Printable(shown) + ": " + SystemReason(error));
    }
    const HANDLE h = OpenFolder(held->Path);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      throw Exception("Cannot " + what + ": " + Printable(shown) + ": " + SystemReason(error));
    }
    held->Handles.push_back(h);
    const std::string fault = FolderFault(h, held->Path, shown);
    if (!fault.empty()) throw Exception("Cannot " + what + ": " + Printable(fault));
  }
  return held;
}

class TWin32TargetFile final : public TTargetFile {
public:
  TWin32TargetFile(std::unique_ptr<TTargetDir::THeld> Folder, const std::string &Name, std::string Shown)
      : folder_(std::move(Folder)), shown_(std::move(Shown)) {
    target_ = folder_->Path + L"\\" + Wide(Name);
    std::random_device random;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; file_ == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS && attempt < 100; ++attempt) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
      partialName_ = "." + Name + "." + tag + ".partial";
      partial_ = folder_->Path + L"\\" + Wide(partialName_);
      // CREATE_NEW fails at any name that is there, a link too: nothing is opened through one.
      file_ = CreateFileW(partial_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file_ == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    if (file_ == INVALID_HANDLE_VALUE)
      throw Exception("Cannot create file " + Printable(shown_) + ": " + SystemReason(error));
    SetPartialFile(shown_.substr(0, shown_.size() - Name.size()) + partialName_);
  }

  ~TWin32TargetFile() override { Abandon(); }

  void Write(const void *Data, size_t Size) override {
    const char *data = static_cast<const char *>(Data);
    while (Size > 0) {
      const DWORD piece = Size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Size);
      DWORD written = 0;
      if (!WriteFile(file_, data, piece, &written, nullptr) || written == 0) Fail(GetLastError());
      data += written;
      Size -= written;
    }
  }

  void Commit() override {
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) Fail(GetLastError());
    // A rename replaces whatever stands at the name, a link too, not what it names.
    if (!MoveFileExW(partial_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) Fail(GetLastError());
    partial_.clear();
    SetPartialFile("");
  }

private:
  void Abandon() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!partial_.empty()) {
      DeleteFileW(partial_.c_str());
      partial_.clear();
      SetPartialFile("");
    }
  }
  [[noreturn]] void Fail(DWORD error) {
    Abandon();
    throw Exception("Cannot write file " + Printable(shown_) + ": " + SystemReason(error));
  }

  std::unique_ptr<TTargetDir::THeld> folder_;
  const std::string shown_;
  std::string partialName_;
  std::wstring target_, partial_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

TTargetDir::TTargetDir(const std::string &Path) : path_(Path), root_(new THeld) {
  std::error_code ec;
  std::filesystem::create_directories(Path, ec);
  // The folder itself may be a link, followed: it is the caller's choice.
  const HANDLE h = CreateFileW(Wide(Path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    throw Exception("Cannot create the directory " + Path + ": " + SystemReason(error));
  }
  root_->Handles.push_back(h);
  root_->Path = FinalPath(h);
  if (root_->Path.empty()) root_->Path = Wide(Path);
}

TTargetDir::~TTargetDir() = default;

void TTargetDir::MakeFolder(const std::string &RelativePath) {
  const std::vector<std::string> names = TargetNames(RelativePath);
  WalkFolders(*root_, path_, names, names.size(), "make folder " + Printable(Shown(RelativePath)));
}

std::unique_ptr<TTargetFile> TTargetDir::NewFile(const std::string &RelativePath) {
  const std::vector<std::string> names = TargetNames(RelativePath);
  const std::string shown = Shown(RelativePath);
  if (names.empty()) throw Exception("Cannot create file " + Printable(shown) + ": it has no name");
  std::unique_ptr<THeld> folder =
      WalkFolders(*root_, path_, names, names.size() - 1, "create file " + Printable(shown));
  return std::unique_ptr<TTargetFile>(new TWin32TargetFile(std::move(folder), names.back(), shown));
}

std::string TTargetDir::Shown(const std::string &RelativePath) const {
  const std::vector<std::string> names = TargetNames(RelativePath);
  return ShownTargetPath(path_, names, names.size(), '\\');
}
