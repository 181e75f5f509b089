#include "runner/SetupProc.h"

#include <shellapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "resources/resource.h"
#include "runner/Commands.h"
#include "codec/FastInflate.h"
#include "codec/LZHFormat.h"
#include "codec/LzmaPieces.h"
#include "runner/package/Manifest.h"
#include "runner/NotifyMsg.h"
#include "runner/package/PackageForm.h"
#include "runner/PayloadLimit.h"
#include "runner/Progress.h"
#include "runner/Switches.h"

int32_t TotalSize = 0;
int32_t DoneSize = 0;
int32_t ExitCode = 0;

namespace {

VESTREL_DECLARE_EXCEPTION(ESetupError, Exception);

HMODULE OwnModule() { return GetModuleHandleA(nullptr); }

// CreateProcessA's answer for a program whose manifest demands elevation, when the
// launcher is not elevated: ERROR_ELEVATION_REQUIRED, which MinGW's winerror.h lacks.
constexpr DWORD kErrorElevationRequired = 740;

// WPARAM carries the 32-bit value; a 64-bit receiver reads its low 32 bits.
WPARAM Param32(int32_t value) { return static_cast<WPARAM>(static_cast<uint32_t>(value)); }
WPARAM Param32(uint32_t value) { return static_cast<WPARAM>(value); }

// Sends a progress message. A handle that names no window gets none: to SendMessageA,
// 65535 (HWND_BROADCAST), and -1 as well, mean every top-level window, one hung window
// among them would block the worker for ever.
void Notify(HWND window, UINT message, WPARAM wParam) {
  if (window != HWND_BROADCAST && window != HWND_TOPMOST && IsWindow(window)) SendMessageA(window, message, wParam, 0);
}

// A text that FormatMessageW allocated, released however the scope is left.
struct TSystemText {
  wchar_t *text = nullptr;
  ~TSystemText() {
    if (text != nullptr) LocalFree(text);
  }
};

// The system's text for a failed start, with the payload written last for its %1.
// Texts with further insertions get empty strings for them instead of reading past
// a one-element array.
std::string StartErrorText(DWORD code, const std::string &lastTarget) {
  const TWideText target(lastTarget);
  DWORD_PTR inserts[99];
  inserts[0] = reinterpret_cast<DWORD_PTR>(target.c_str());
  for (size_t i = 1; i < 99; ++i) inserts[i] = reinterpret_cast<DWORD_PTR>(L"");
  TSystemText system;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                 code, 0, reinterpret_cast<wchar_t *>(&system.text), 0, reinterpret_cast<va_list *>(inserts));
  // The vendor's product name when vestrelpack put one in.
  wchar_t product[256];
  if (LoadStringW(OwnModule(), IDS_ERROR_PRODUCT, product, 256) == 0) lstrcpyW(product, L"Vestrel");
  return Format("Cannot run setup of %s\r\n%s (%d)", Utf8FromWide(product).c_str(),
                system.text != nullptr ? Utf8FromWide(system.text).c_str() : "", static_cast<int>(code));
}

// True for a program of the Windows (GUI) subsystem; a console program or a batch file
// would open a console window.
bool IsWindowsProgram(const std::string &path) {
  return HIWORD(SHGetFileInfoW(TWideText(path).c_str(), 0, nullptr, 0, SHGFI_EXETYPE)) != 0;
}

// The launcher carries an application manifest: vestrelpack build added one for the vendor.
bool HasAppManifest() { return FindResourceA(OwnModule(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) != nullptr; }

// A payload's file, made as its first piece comes: a payload that fails before the
// decoder hands anything out leaves no file, as when it was written whole. Created or
// emptied, for reading and writing, no sharing.
class TPayloadFile : public TPayloadSink {
public:
  explicit TPayloadFile(const std::string &path) : path_(path) {}
  ~TPayloadFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  TPayloadFile(const TPayloadFile &) = delete;
  TPayloadFile &operator=(const TPayloadFile &) = delete;

  void Put(const uint8_t *data, size_t size) override {
    if (file_ == INVALID_HANDLE_VALUE) Create();
    while (size > 0) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));  // WriteFile counts in 32 bits
      DWORD written = 0;
      if (!WriteFile(file_, data, piece, &written, nullptr) || written != piece) throw EWriteError("Stream write error");
      data += piece;
      size -= piece;
      bytes_ += piece;
    }
  }
  // After the last piece; an empty payload makes an empty file.
  void Close() {
    if (file_ == INVALID_HANDLE_VALUE) Create();
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  // The payload did not decode: what was written of it goes.
  void Discard() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    DeleteFileW(LongPath(path_).c_str());
  }
  int64_t Bytes() const { return bytes_; }

private:
  // What stands at the path (an earlier copy in the /X folder, or a link someone planted)
  // is removed, never opened, and the file made anew: nothing is written through a link.
  // In a fresh folder nothing stands there, so the removal is tried only when it does.
  void Create() {
    const TWideText path = LongPath(path_);
    file_ = CreateNew(path);
    if (file_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(path.c_str()))
      file_ = CreateNew(path);
    if (file_ == INVALID_HANDLE_VALUE) throw EFCreateError(Format("Cannot create file %s", path_.c_str()));
  }
  static HANDLE CreateNew(const TWideText &path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  const std::string path_;  // UTF-8
  HANDLE file_ = INVALID_HANDLE_VALUE;
  int64_t bytes_ = 0;
};

// The form the tool wrote beside the manifest; the default form when there is none.
TPackageForm ReadOwnForm() {
  HRSRC info = FindResourceA(OwnModule(), PackageFormName, PackageFormType);
  HGLOBAL data = info != nullptr ? LoadResource(OwnModule(), info) : nullptr;
  if (data == nullptr) return TPackageForm();
  return ParsePackageForm(std::string(static_cast<const char *>(LockResource(data)), SizeofResource(OwnModule(), info)));
}

std::string LocalTimeText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return Format("%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

}  // namespace

TSetupThread::TSetupThread(HWND notifyWnd, bool splash, int32_t startPos, const TRunOptions &options)
    : NotifyWnd(notifyWnd), Splash(splash), Options(options) {
  DoneSize = startPos;
  Start();
}

std::string PrivateFolderSddl() {
  std::string sddl = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sddl;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) && elevation.TokenIsElevated;
  std::vector<uint8_t> user(256);
  char *sid = nullptr;
  if (!elevated && GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &sid)) {
    sddl += "(A;OICI;FA;;;" + std::string(sid) + ")";
    LocalFree(sid);
  }
  CloseHandle(token);
  return sddl;
}

namespace {

// The system's cryptographic generator (RtlGenRandom, in advapi32: a KnownDLL).
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

PSECURITY_DESCRIPTOR PrivateFolderSecurity() {
  PSECURITY_DESCRIPTOR security = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorA(PrivateFolderSddl().c_str(), SDDL_REVISION_1, &security,
                                                       nullptr);
  return security;
}

constexpr int kTempDirTries = 100;

}  // namespace

std::string CreateTempDir(HANDLE *held) {
  const DWORD length = GetTempPathW(0, nullptr);
  std::vector<wchar_t> folder(static_cast<size_t>(length) + 1, L'\0');
  GetTempPathW(length, folder.data());
  // '<' and '>' are refused in file names, so nothing below this path can be made.
  std::string path = Utf8FromWide(folder.data()) + "QX_<none>";
  // One create that must succeed: a name someone else took (a file, a folder or a
  // planted link) is never reused, deleted or followed; another random one is tried.
  PSECURITY_DESCRIPTOR security = PrivateFolderSecurity();
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
  for (int tries = 0; tries < kTempDirTries; ++tries) {
    uint32_t random = 0;
    if (!SystemFunction036(&random, sizeof(random))) break;
    const std::string candidate = Utf8FromWide(folder.data()) + Format("QX_%08X.tmp", static_cast<unsigned>(random));
    if (CreateDirectoryW(TWideText(candidate).c_str(), security != nullptr ? &attributes : nullptr)) {
      path = candidate;
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (security != nullptr) LocalFree(security);
  if (held == nullptr) return path;
  // Held open without delete sharing while the run lasts: it cannot be renamed, removed
  // or swapped for a link. (An open for attributes alone takes no part in sharing.) It
  // must be a folder of its own, not a reparse point.
  *held = CreateFileW(TWideText(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info = {};
  if (*held != INVALID_HANDLE_VALUE &&
      (!GetFileInformationByHandle(*held, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
       (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(*held);
    *held = INVALID_HANDLE_VALUE;
    throw ESetupError(Format("The temporary folder %s is not a folder of its own", path.c_str()));
  }
  return path;
}

namespace {

// Errors of a file or directory that another process holds for a moment (a console
// host keeping it as its working directory, a virus scanner, an indexer).
bool HeldForAMoment(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

enum class TRemoval { Removed, Held, Stays };

// One pass: what the run made in subfolders, every file of tempDir, then the directory.
TRemoval TryRemoveTempDir(const std::string &tempDir, const TMadeTree &made) {
  bool held = false, hasSubdir = false;
  for (const std::string &file : made.Files)
    if (!DeleteFileW(LongPath(tempDir + file).c_str())) held |= HeldForAMoment(GetLastError());
  // Made outermost first, so removed in the reverse order; one that holds what the run
  // did not make stays, and so do the folders above it.
  for (auto folder = made.Folders.rbegin(); folder != made.Folders.rend(); ++folder)
    if (!RemoveDirectoryW(LongPath(tempDir + *folder).c_str())) held |= HeldForAMoment(GetLastError());
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(TWideText(tempDir + "*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        hasSubdir |= wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0;
      } else if (!DeleteFileW(TWideText(tempDir + Utf8FromWide(found.cFileName)).c_str())) {
        held |= HeldForAMoment(GetLastError());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (RemoveDirectoryW(TWideText(tempDir).c_str())) return TRemoval::Removed;
  // A subdirectory is never removed, so waiting for the rest would gain nothing.
  if (hasSubdir) return TRemoval::Stays;
  return held || HeldForAMoment(GetLastError()) ? TRemoval::Held : TRemoval::Stays;
}

}  // namespace

void CleanUpTempDir(const std::string &tempDir, const TMadeTree &made) {
  // Held files are let go within moments; what is still held after the bound stays.
  const DWORD start = GetTickCount();
  while (TryRemoveTempDir(tempDir, made) == TRemoval::Held && GetTickCount() - start < CleanUpRetryMs)
    Sleep(CleanUpRetryStepMs);
}

void TSetupThread::Execute() {
  std::string tempDir;  // made by this run; a silent run removes it after a failure too
  try {
    Form = ReadOwnForm();
    if (!Options.LogFile.empty()) {
      Log.Open(Options.LogFile);
      Say("Started " + LocalTimeText() + ": " + Utf8FromWide(GetCommandLineW()));
      if (Options.NoWindowNote) Say("No desktop to show the progress window on: running without it");
    }
    // Declared in creation order: the entry list is released before the manifest stream,
    // and both before the handler below reports.
    TResourceStream header(OwnModule(), "HEADER");
    std::string targetDir;
    if (Options.ExtractDir.empty()) {
      const std::string dir = CreateTempDir(&HeldTempDir);
      if (TWideText(dir).Length() > MaxTempDirLength) {
        // Cutting the path would name another directory than the one just made.
        ReleaseTempDir();
        RemoveDirectoryW(TWideText(dir).c_str());
        throw ESetupError(Format("The temporary folder path is too long: %s", dir.c_str()));
      }
      targetDir = tempDir = dir + '\\';
    } else {
      targetDir = MakeExtractDir(Options.ExtractDir);
    }
    Say("Directory: " + targetDir);

    // Kept in UTF-8 whatever the package's form: a manifest in the ANSI code page is
    // converted line by line, and compares as it would unconverted.
    std::string commandLine;
    TEntryList entries(SameTextUtf8UserLocale, TextKeyUtf8UserLocale);
    ReadManifest(
        header, commandLine, entries,
        [&](const std::string &name) {
          if (Form.Tree && IsFolderEntry(name, entries.ValueFromIndex(entries.Count() - 1))) return;
          TResourceStream payload(OwnModule(), name);
          TotalSize = AddCompressed(TotalSize, payload.Size());
        },
        Form.Utf8Names ? nullptr : Utf8FromAnsi);
    // A folder entry's file name is its own; a file's is the one its name looks up.
    auto fileNameOf = [&](int32_t i) {
      const std::string name = entries.Names(i);
      return Form.Tree && IsFolderEntry(name, entries.ValueFromIndex(i)) ? entries.ValueFromIndex(i)
                                                                          : entries.Values(name);
    };

    // Every name is checked before anything is written: none may leave the folder or
    // name a device, whatever the mode; in a tree, no component may.
    std::vector<std::string> fileNames;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const std::string fileName = fileNameOf(i);
      const TFileNameFault fault = PathNameFault(fileName, Form.Tree);
      if (fault == TFileNameFault::LeavesFolder)
        throw ESetupError(Format("The file name %s would leave the folder it is written to", fileName.c_str()));
      if (fault == TFileNameFault::DeviceName)
        throw ESetupError(Format("The file name %s names a device", fileName.c_str()));
      fileNames.push_back(fileName);
    }
    // Names that Windows takes for one: the second would overwrite the first, or a folder
    // be wanted where a file is.
    if (Form.Tree || Form.Utf8Names) {
      const std::string clash = TreeClash(fileNames);
      if (!clash.empty()) throw ESetupError(clash);
    }

    std::string lastTarget;
    {
      // Its windows are freed before the commands run.
      TPayloadExpansion expansion(Form);
      for (int32_t i = 0; i < entries.Count(); ++i) {
        const std::string name = entries.Names(i), fileName = fileNames[static_cast<size_t>(i)];
        if (Form.Tree) MakeFolders(targetDir, fileName);
        if (Form.Tree && IsFolderEntry(name, fileName)) continue;
        lastTarget = targetDir + fileName;
        if (Form.Tree && fileName.find(PathSeparator) != std::string::npos) Made.Files.push_back(fileName);
        ExtractResource(name, lastTarget, expansion);
      }
      // Every piece of a solid stream was taken: one more would mean a damaged package.
      if (expansion.Lzma != nullptr && !expansion.Files.empty() && !expansion.Lzma->Ended())
        throw ELZHError(SIncorrectFormat);
    }
    if (!Splash) Notify(NotifyWnd, SN_PROGRESSPOS, Param32(ClosingPosWParam(DoneSize)));

    int32_t commandCode = 0;
    if (!tempDir.empty()) {
      commandCode = RunCommands(tempDir, commandLine, lastTarget);
      ReleaseTempDir();
      CleanUpTempDir(tempDir, Made);
    }
    if (Options.Switched) ExitCode = commandCode;
  } catch (const std::exception &error) {
    ReportFailure(error.what());
    ReleaseTempDir();
    if (Options.Silent && !tempDir.empty()) CleanUpTempDir(tempDir, Made);
  }
  if (Options.Switched) Say(Format("Finished: exit code %d", static_cast<int>(ExitCode)));
  if (Splash) PostMessageA(NotifyWnd, WM_CLOSE, 0, 0);
}

void TSetupThread::ReleaseTempDir() {
  if (HeldTempDir != INVALID_HANDLE_VALUE) CloseHandle(HeldTempDir);
  HeldTempDir = INVALID_HANDLE_VALUE;
}

void TSetupThread::MakeFolders(const std::string &dir, const std::string &path) {
  std::vector<std::string> folders = ParentFolders(path);
  if (!path.empty() && path.back() == PathSeparator) folders.push_back(path.substr(0, path.size() - 1));
  for (const std::string &folder : folders) {
    if (CreateDirectoryW(LongPath(dir + folder).c_str(), nullptr)) {
      Made.Folders.push_back(folder);
      continue;
    }
    // There already (an earlier entry's, or in the /X folder): fine when it is a folder.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(LongPath(dir + folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw ESetupError(Format("Cannot create the directory %s: %s", (dir + folder).c_str(),
                               Utf8FromAnsi(SysErrorMessage(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error))
                                   .c_str()));
  }
}

void TSetupThread::ReportFailure(const std::string &message) {
  Say("Failed: " + message);
  if (Options.Switched) {
    ExitCode = ExitLaunchFailed;
    WriteStdHandle(STD_ERROR_HANDLE, OutText(message) + "\r\n");
  } else if (!Splash) {
    ExitCode = -1;
  }
  if (Splash) MessageBoxW(NotifyWnd, TWideText(message).c_str(), nullptr, MB_ICONHAND);
}

TPayloadExpansion::TPayloadExpansion(const TPackageForm &form) {
  if (form.Codec == TPayloadCodec::Lzma) Lzma.reset(new TLzmaPackageExpander);
}
TPayloadExpansion::~TPayloadExpansion() = default;

void TSetupThread::ReportProgress(int32_t start, int64_t position) {
  DoneSize = AddCompressed(start, position);
  int32_t scale = 1;
  if (Splash) {
    scale = ProgressScale(TotalSize);
    Notify(NotifyWnd, SN_PROGRESSRANGE, Param32(RangeWParam(TotalSize, scale)));
  }
  Notify(NotifyWnd, SN_PROGRESSPOS, Param32(PosWParam(DoneSize, scale)));
}

void TSetupThread::ExtractResource(const std::string &name, const std::string &target, TPayloadExpansion &expansion) {
  // Straight from the mapped image through the decoder's window to the file: memory
  // stays the same whatever the payload expands to.
  TResourceStream resource(OwnModule(), name);
  const int32_t start = DoneSize;
  // A solid stream's piece decodes once: a second entry naming it gets a copy of the file.
  const std::string key = TextKeyAscii(name);
  const auto written = expansion.Written.find(key);
  if (expansion.Lzma != nullptr && written != expansion.Written.end()) {
    const std::string &first = expansion.Files[written->second];
    if (first != target) {
      const TWideText path = LongPath(target);
      DeleteFileW(path.c_str());  // what stands there is never written through, as for any payload
      if (!CopyFileW(LongPath(first).c_str(), path.c_str(), TRUE))
        throw EFCreateError(Format("Cannot create file %s", target.c_str()));
    }
    ReportProgress(start, resource.Size());
    Say(Format("Payload %s: %s, a copy of %s", name.c_str(), target.c_str(), first.c_str()));
    return;
  }
  TPayloadFile file(target);
  try {
    const auto progress = [&](int64_t position) { ReportProgress(start, position); };
    if (expansion.Lzma != nullptr)
      expansion.Lzma->Expand(static_cast<const uint8_t *>(resource.Memory()), static_cast<size_t>(resource.Size()),
                             file, progress, MaxPayloadBytes);
    else
      ExpandPayload(resource.Memory(), resource.Size(), file, expansion.Window, progress, MaxPayloadBytes);
    file.Close();
    if (expansion.Lzma != nullptr) {
      expansion.Written.emplace(key, static_cast<int32_t>(expansion.Files.size()));
      expansion.Files.push_back(target);
    }
  } catch (const EWriteError &) {
    throw;  // a full disk: what was written stays
  } catch (...) {
    file.Discard();  // a payload that does not decode leaves no file
    throw;
  }
  Say(Format("Payload %s: %s, %d bytes (%d stored)", name.c_str(), target.c_str(), static_cast<int>(file.Bytes()),
             static_cast<int>(resource.Size())));  // both within MaxPayloadBytes
}

int32_t TSetupThread::RunCommands(const std::string &tempDir, std::string commandLine, const std::string &lastTarget) {
  int32_t firstFailure = 0;
  for (std::string command = NextCommand(commandLine); !command.empty(); command = NextCommand(commandLine)) {
    Say("Command: " + command);
    HANDLE process = StartCommand(tempDir, command, lastTarget);
    if (Splash) ShowWindow(NotifyWnd, SW_HIDE);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    Say(Format("Exit code: %d", static_cast<int>(code)));
    if (firstFailure == 0) firstFailure = static_cast<int32_t>(code);
  }
  return firstFailure;
}

HANDLE TSetupThread::StartCommand(const std::string &tempDir, const std::string &command,
                                  const std::string &lastTarget) {
  const std::string &utf8Command = command;
  std::string application;  // empty: the program named first in the text
  std::string commandText = CommandText(tempDir, utf8Command);
  if (IsBatchCommand(utf8Command)) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      application = Utf8FromWide(system) + "\\cmd.exe";
      commandText = BatchCommandText(application, utf8Command);
    }
  }
  TWideText text(commandText);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof(process));
  // CREATE_NO_WINDOW keeps a console program's window away and leaves others alone.
  const DWORD flags = Options.Silent ? CREATE_NO_WINDOW : 0;
  // CreateProcessW may write into the command text: TWideText is a buffer of its own.
  if (CreateProcessW(application.empty() ? nullptr : TWideText(application).c_str(), text.Data(), nullptr, nullptr,
                     FALSE, flags, nullptr, TWideText(tempDir).c_str(), &startup, &process)) {
    CloseHandle(process.hThread);
    return process.hProcess;
  }
  const DWORD error = GetLastError();
  // Starting elevated is new behaviour, so the vendor or the user chooses it: by an
  // application manifest, or by starting the launcher with switches.
  if (error != kErrorElevationRequired || !(Options.Switched || HasAppManifest()))
    throw ESetupError(StartErrorText(error, lastTarget));
  Say("The program needs elevation: started through the shell");
  const std::string program = CommandProgramPath(tempDir, command);
  // The shell applies a show state to every program: hide only what would be a console.
  const int show = Options.Silent && !IsWindowsProgram(program) ? SW_HIDE : SW_SHOWNORMAL;
  return StartElevated(program, CommandArguments(command), tempDir, show, lastTarget);
}

HANDLE StartElevated(const std::string &program, const std::string &arguments, const std::string &directory,
                     int showCommand, const std::string &lastTarget) {
  // The shell may hand the start to extensions that need COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const TWideText file(program), parameters(arguments), folder(directory);
  SHELLEXECUTEINFOW info;
  ZeroMemory(&info, sizeof(info));
  info.cbSize = sizeof(info);
  // A process handle to wait on, the start complete when the call returns, and no
  // box of the shell's own: a failure is reported like any other start failure.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = showCommand;
  const bool started = ShellExecuteExW(&info) && info.hProcess != nullptr;
  const DWORD error = started ? ERROR_SUCCESS : GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!started) throw ESetupError(StartErrorText(error != ERROR_SUCCESS ? error : kErrorElevationRequired, lastTarget));
  return info.hProcess;
}

TWideText LongPath(const std::string &path) {
  TWideText wide(path);
  // CreateDirectoryW stops 12 characters short of MAX_PATH, the other calls at it.
  if (wide.Length() < MAX_PATH - 12 || path.compare(0, 4, "\\\\?\\") == 0) return wide;
  return TWideText(path.compare(0, 2, "\\\\") == 0 ? "\\\\?\\UNC" + path.substr(1) : "\\\\?\\" + path);
}

std::string MakeExtractDir(const std::string &dir) {
  const TWideText wideDir(dir);
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(wideDir.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH)
    throw ESetupError(
        Format("Cannot extract into %s: %s", dir.c_str(),
               Utf8FromAnsi(SysErrorMessage(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE)).c_str()));
  const std::string path = Utf8FromWide(full);
  // Makes every missing folder on the way; the attributes then tell what stands there.
  const int made = SHCreateDirectoryExW(nullptr, full, nullptr);
  const DWORD attributes = GetFileAttributesW(full);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    throw ESetupError(Format("Cannot create the directory %s: %s", path.c_str(),
                             Utf8FromAnsi(SysErrorMessage(made)).c_str()));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw ESetupError(Format("Cannot extract into %s: it is a file, not a directory", path.c_str()));
  return path.back() == '\\' ? path : path + '\\';
}
