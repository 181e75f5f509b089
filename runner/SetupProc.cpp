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
#include "runner/ExitCodes.h"
#include "runner/ExpandThreads.h"
#include "runner/LauncherTexts.h"
#include "codec/deflate/FastInflate.h"
#include "codec/deflate/LZHFormat.h"
#include "codec/lzma/LzmaPieces.h"
#include "runner/package/Manifest.h"
#include "runner/NotifyMsg.h"
#include "runner/package/PackageCheck.h"
#include "runner/package/PackageForm.h"
#include "runner/package/PackageReader.h"
#include "runner/PassedArguments.h"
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

// The launcher's own resources, as the package reader asks for them.
class TOwnResources final : public TPackageSource {
public:
  TResourceBytes Payload(const std::string &name) const override {
    return Find(TWideText(name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  }
  TResourceBytes Form() const override {
    return Find(TWideText(PackageFormName).c_str(), TWideText(PackageFormType).c_str());
  }

private:
  static TResourceBytes Find(const wchar_t *name, const wchar_t *type) {
    HRSRC info = FindResourceW(OwnModule(), name, type);
    HGLOBAL data = info != nullptr ? LoadResource(OwnModule(), info) : nullptr;
    if (data == nullptr) return TResourceBytes();
    return {static_cast<const uint8_t *>(LockResource(data)), SizeofResource(OwnModule(), info), true};
  }
};

}  // namespace

TPackageForm ReadOwnForm() { return ReadPackageForm(TOwnResources()); }

namespace {

// What the launcher's check value says of its own resources, and how long asking took.
struct TOwnCheck {
  bool Carried = false;  // false: built before launchers checked themselves, run as before
  bool Intact = true;
  double Ms = 0;
};

BOOL CALLBACK AddRcDataName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  reinterpret_cast<std::vector<std::u16string> *>(names)->push_back(
      IS_INTRESOURCE(name) ? ResourceIdKey(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)))
                           : std::u16string(reinterpret_cast<const char16_t *>(name)));
  return TRUE;
}

// The resource's bytes as the loader finds them (nullptr, 0 when it does not).
TCheckedResource OwnResource(std::u16string typeKey, std::u16string nameKey, LPCWSTR type, LPCWSTR name) {
  TCheckedResource resource{std::move(typeKey), std::move(nameKey)};
  HRSRC info = FindResourceW(OwnModule(), name, type);
  HGLOBAL data = info != nullptr ? LoadResource(OwnModule(), info) : nullptr;
  if (data != nullptr) {
    resource.Data = static_cast<const uint8_t *>(LockResource(data));
    resource.Size = SizeofResource(OwnModule(), info);
  }
  return resource;
}

// The check value over every RT_RCDATA resource and the form (PackageCheck.h), against the
// one the tool wrote.
TOwnCheck CheckOwnPackage() {
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceCounter(&start);
  TOwnCheck check;
  const TCheckedResource carried =
      OwnResource(PackageFormTypeKey, u"", TWideText(PackageCheckType).c_str(), TWideText(PackageCheckName).c_str());
  if (carried.Data == nullptr) return check;
  check.Carried = true;
  uint32_t value = 0;
  std::vector<std::u16string> names;
  EnumResourceNamesW(OwnModule(), MAKEINTRESOURCEW(10) /* RT_RCDATA */, AddRcDataName, reinterpret_cast<LONG_PTR>(&names));
  std::vector<TCheckedResource> covered;
  for (const std::u16string &name : names) {
    const LPCWSTR key = name[0] == u'#' ? MAKEINTRESOURCEW(std::wcstoul(reinterpret_cast<const wchar_t *>(name.c_str()) + 1, nullptr, 10))
                                        : reinterpret_cast<const wchar_t *>(name.c_str());
    covered.push_back(OwnResource(RcDataTypeKey, name, MAKEINTRESOURCEW(10), key));
  }
  const std::u16string formName(PackageFormName, PackageFormName + std::strlen(PackageFormName));
  TCheckedResource form = OwnResource(PackageFormTypeKey, formName, TWideText(PackageFormType).c_str(),
                                      reinterpret_cast<const wchar_t *>(formName.c_str()));
  if (form.Data != nullptr) covered.push_back(std::move(form));
  check.Intact = ParsePackageCheck(carried.Data, static_cast<size_t>(carried.Size), value) &&
                 PackageCheckValue(std::move(covered)) == value;
  QueryPerformanceCounter(&end);
  QueryPerformanceFrequency(&frequency);
  check.Ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  return check;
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

bool RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) && elevation.TokenIsElevated;
  CloseHandle(token);
  return elevated;
}

std::string PrivateFolderSddl() {
  std::string sddl = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sddl;
  DWORD size = 0;
  const bool elevated = RunsElevated();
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

TTempDirParent TempDirParent(const std::string &runFolder, bool elevated) {
  TTempDirParent parent;
  wchar_t data[MAX_PATH];
  // The shell's own answer (C:\ProgramData), not the environment's, which the caller sets.
  if (!runFolder.empty() && elevated &&
      SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data))) {
    parent.Folder = Utf8FromWide(data);
    if (parent.Folder.empty() || parent.Folder.back() != '\\') parent.Folder += '\\';
    parent.Folder += runFolder + '\\';
    parent.RunFolder = true;
    return parent;
  }
  const DWORD length = GetTempPathW(0, nullptr);
  std::vector<wchar_t> folder(static_cast<size_t>(length) + 1, L'\0');
  GetTempPathW(length, folder.data());
  parent.Folder = Utf8FromWide(folder.data());
  return parent;
}

namespace {

// Opens the run folder (made first when missing) without delete sharing, so that it
// cannot be renamed or swapped for a link while the private folder is made in it.
HANDLE HoldRunFolder(const std::string &folder, SECURITY_ATTRIBUTES *attributes) {
  const TWideText path(folder);
  if (!CreateDirectoryW(path.c_str(), attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
    throw ESetupError(Format("Cannot create the folder %s: %s", folder.c_str(),
                             Utf8FromAnsi(SysErrorMessage(GetLastError())).c_str()));
  HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw ESetupError(Format("Cannot open the folder %s: %s", folder.c_str(),
                             Utf8FromAnsi(SysErrorMessage(GetLastError())).c_str()));
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(handle);
    throw ESetupError(Format("The folder %s is not a folder of its own", folder.c_str()));
  }
  return handle;
}

}  // namespace

std::string CreateTempDir(HANDLE *held, const TTempDirParent &parent) {
  // '<' and '>' are refused in file names, so nothing below this path can be made.
  std::string path = parent.Folder + "QX_<none>";
  // One create that must succeed: a name someone else took (a file, a folder or a
  // planted link) is never reused, deleted or followed; another random one is tried.
  PSECURITY_DESCRIPTOR security = PrivateFolderSecurity();
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
  HANDLE runFolder = INVALID_HANDLE_VALUE;
  if (parent.RunFolder) {
    try {
      runFolder = HoldRunFolder(parent.Folder.substr(0, parent.Folder.size() - 1),
                                security != nullptr ? &attributes : nullptr);
    } catch (...) {
      if (security != nullptr) LocalFree(security);
      throw;
    }
  }
  for (int tries = 0; tries < kTempDirTries; ++tries) {
    uint32_t random = 0;
    if (!SystemFunction036(&random, sizeof(random))) break;
    const std::string candidate = parent.Folder + Format("QX_%08X.tmp", static_cast<unsigned>(random));
    if (CreateDirectoryW(TWideText(candidate).c_str(), security != nullptr ? &attributes : nullptr)) {
      path = candidate;
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (security != nullptr) LocalFree(security);
  if (held == nullptr) {
    if (runFolder != INVALID_HANDLE_VALUE) CloseHandle(runFolder);
    return path;
  }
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
    if (runFolder != INVALID_HANDLE_VALUE) CloseHandle(runFolder);
    throw ESetupError(Format("The temporary folder %s is not a folder of its own", path.c_str()));
  }
  // Held itself now, the private folder keeps the run folder in place (Windows renames no
  // folder with an open handle below it).
  if (runFolder != INVALID_HANDLE_VALUE) CloseHandle(runFolder);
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
// A file goes only through a handle to it, as a plain file of the folder or a link
// itself: a link a setup command left there never takes what it names with it.
TRemoval TryRemoveTempDir(const std::string &tempDir, const TMadeTree &made) {
  bool held = false, hasSubdir = false;
  {
    TTargetFolder folder(tempDir, false);  // closed before the directory goes
    const auto remove = [&](const std::string &file) {
      const unsigned long error = folder.Remove(file);
      if (error != ERROR_SUCCESS) held |= HeldForAMoment(error);
    };
    for (const std::string &file : made.Files) remove(file);
    // Made outermost first, so removed in the reverse order; one that holds what the run
    // did not make stays, and so do the folders above it.
    for (auto dir = made.Folders.rbegin(); dir != made.Folders.rend(); ++dir)
      if (!RemoveDirectoryW(LongPath(tempDir + *dir).c_str())) held |= HeldForAMoment(GetLastError());
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(TWideText(tempDir + "*.*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          hasSubdir |= wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0;
        else
          remove(Utf8FromWide(found.cFileName));
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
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

// What a compact package's segments may take for their dictionaries at once beside an
// image of imageBytes. A 32-bit process on 32-bit Windows has 2 GB, its DLLs scattered in
// it: the image and one dictionary below 1.8 GB is what build allows, and more than 1 GiB
// of dictionaries at once is left to a 64-bit process. One segment always runs.
static uint64_t DictionaryBudget(int64_t imageBytes) {
  if (sizeof(void *) > 4) return uint64_t{8} << 30;
  const int64_t left = std::min<int64_t>(int64_t{1} << 30, 1800000000 - (int64_t{64} << 20) - imageBytes);
  return left > 0 ? static_cast<uint64_t>(left) : 0;
}

// Where the package reader's items go: folders and files below the target folder,
// straight from the mapped image through the decoder's window to the file, so that
// memory stays the same whatever a payload expands to.
class TSetupThread::TExtraction final : public TPackageTarget {
public:
  TExtraction(TSetupThread &thread, const std::string &targetDir) : Thread(thread), TargetDir(targetDir) {}

  void MakeFolder(const std::string &path) override { Thread.MakeFolders(path + PathSeparator); }
  TPayloadSink &OpenFile(const TPackageItem &item) override {
    Written(item);
    Files.emplace_back(&item, std::unique_ptr<TTargetFile>(new TTargetFile(*Thread.Target, item.FileName)));
    return *Files.back().second;
  }
  void CloseFile(const TPackageItem &item, const TPayloadOutcome &outcome) override {
    auto open = Files.begin();
    while (open->first != &item) ++open;
    const std::unique_ptr<TTargetFile> &File = open->second;
    if (outcome.Failure.empty()) {
      File->Close();
      // Both within MaxPayloadBytes; a compact package's files have no stored bytes of their own.
      const std::string stored =
          item.Stored.Data ? Format("%d stored", static_cast<int>(item.Stored.Size)) : std::string("in the stream");
      Thread.Say(Format("Payload %s: %s, %d bytes (%s)", item.Name.c_str(), (TargetDir + item.FileName).c_str(),
                        static_cast<int>(File->Bytes()), stored.c_str()));
    } else if (!outcome.SinkFailed || Thread.Options.Switched) {
      // A payload that does not decode leaves no file; a full disk's stays, but in a run
      // with switches, whose message names the file, what did not fit goes too.
      File->Discard();
    }
    Files.erase(open);
  }
  void CopyFile(const TPackageItem &first, const TPackageItem &item) override {
    const std::string from = TargetDir + first.FileName;
    Written(item);
    if (from != LastTarget) Thread.Target->Copy(first.FileName, item.FileName);
    Thread.Say(Format("Payload %s: %s, a copy of %s", item.Name.c_str(), LastTarget.c_str(), from.c_str()));
  }
  std::string LastTarget;  // the file written last, for a failed start's message

private:
  // A file of a tree's subfolder goes on the list of what clean-up removes.
  void Written(const TPackageItem &item) {
    LastTarget = TargetDir + item.FileName;
    if (Thread.Form.Tree && item.FileName.find(PathSeparator) != std::string::npos)
      Thread.Made.Files.push_back(item.FileName);
  }

  TSetupThread &Thread;
  const std::string TargetDir;
  // The files being written: one, or one a segment while a compact package's segments
  // expand at once.
  std::vector<std::pair<const TPackageItem *, std::unique_ptr<TTargetFile>>> Files;
};

void TSetupThread::Execute() {
  std::string tempDir;  // made by this run; a silent or passive run removes it after a failure too
  try {
    // Before the package is read or anything made: a damaged download writes nothing and
    // runs nothing (only the user's log, to say so). Its form is not read then: it may not parse.
    const TOwnCheck check = CheckOwnPackage();
    if (check.Intact) Form = ReadOwnForm();
    if (!Options.LogFile.empty()) {
      Log.Open(Options.LogFile);
      Say("Started " + LocalTimeText() + ": " + Utf8FromWide(GetCommandLineW()));
      if (Options.NoWindowNote) Say("No desktop to show the progress window on: running without it");
    }
    if (!check.Intact) throw ESetupError(SDamagedPackage);
    Say(check.Carried ? Format("Package checked: %.1f ms", check.Ms) : std::string("Package carries no check value"));
    // Kept in UTF-8 whatever the package's form: a manifest in the ANSI code page is
    // converted line by line, and compares as it would unconverted.
    const TOwnResources resources;
    TPackageReading reading;
    reading.SameText = SameTextUtf8UserLocale;
    reading.TextKey = TextKeyUtf8UserLocale;
    reading.ConvertCodePage = Utf8FromAnsi;
    const TPackage package(resources, reading);
    // Where the arguments after "--" go; one that a batch command cannot take fails the
    // run before anything is made.
    const std::string commandLine = CommandLineTakingArguments(package.CommandLine, Options.Arguments);
    std::string targetDir;
    if (Options.ExtractDir.empty()) {
      const std::string dir = CreateTempDir(&HeldTempDir, TempDirParent(Form.RunFolder, RunsElevated()));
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
    Target.reset(new TTargetFolder(targetDir, Options.Switched));
    Say("Directory: " + targetDir);
    package.RequirePayloads();
    TotalSize = AddCompressed(TotalSize, package.StoredBytes());
    // Every name is checked before anything is written: none may leave the folder or
    // name a device, whatever the mode; in a tree, no component may.
    package.CheckFileNames();

    for (const TPackageItem &item : package.Items)
      if (!item.Folder && !SystemProgramFile(item.FileName).empty()) PackedSystemNames.push_back(item.FileName);
    std::string lastTarget;
    {
      // Its decoder's window (or dictionary) is freed before the commands run.
      TExtraction extraction(*this, targetDir);
      const int32_t start = DoneSize;
      TExpandOptions options;
      options.Progress = [&](int64_t done) { ReportProgress(start, done); };
      options.MaxPayloadBytes = MaxPayloadBytes;
      TSystemThreads threads;
      options.Threads = &threads;
      options.MaxThreads = TSystemThreads::Processors();
      options.DictionaryBudget = DictionaryBudget(package.StoredBytes());
      if (package.Compact && package.Compact->Segments.size() > 1)
        Say(Format("Segments: %d, %u at once", static_cast<int>(package.Compact->Segments.size()),
                   ExpandThreadCount(package, options)));
      ExpandPackage(package, extraction, options);
      lastTarget = extraction.LastTarget;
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
    if ((Options.Silent || Options.Passive) && !tempDir.empty()) CleanUpTempDir(tempDir, Made);
  }
  if (Options.Switched) Say(Format("Finished: exit code %d", static_cast<int>(ExitCode)));
  if (Splash) PostMessageA(NotifyWnd, WM_CLOSE, 0, 0);
}

void TSetupThread::ReleaseTempDir() {
  Target.reset();
  if (HeldTempDir != INVALID_HANDLE_VALUE) CloseHandle(HeldTempDir);
  HeldTempDir = INVALID_HANDLE_VALUE;
}

void TSetupThread::MakeFolders(const std::string &path) {
  std::vector<std::string> folders = ParentFolders(path);
  if (!path.empty() && path.back() == PathSeparator) folders.push_back(path.substr(0, path.size() - 1));
  // One there already (an earlier entry's, or in the /X folder) is fine when it is a plain folder.
  for (const std::string &folder : folders)
    if (Target->MakeFolder(folder)) Made.Folders.push_back(folder);
}

void TSetupThread::ReportFailure(const std::string &english) {
  // The log keeps the English text, for whoever supports the run; the user reads theirs.
  Say("Failed: " + english);
  const std::string message = UserLanguageText(english);
  if (Options.Switched) {
    ExitCode = ExitLaunchFailed;
    WriteStdHandle(STD_ERROR_HANDLE, OutText(message) + "\r\n");
  } else if (!Splash) {
    ExitCode = -1;
  }
  // A passive run has nobody to close a box: standard error and the log are its report.
  if (Splash && !Options.Passive) MessageBoxW(NotifyWnd, TWideText(message).c_str(), nullptr, MB_ICONHAND);
}

void TSetupThread::ReportProgress(int32_t start, int64_t position) {
  DoneSize = AddCompressed(start, position);
  int32_t scale = 1;
  if (Splash) {
    scale = ProgressScale(TotalSize);
    Notify(NotifyWnd, SN_PROGRESSRANGE, Param32(RangeWParam(TotalSize, scale)));
  }
  Notify(NotifyWnd, SN_PROGRESSPOS, Param32(PosWParam(DoneSize, scale)));
}

int32_t TSetupThread::RunCommands(const std::string &tempDir, std::string commandLine, const std::string &lastTarget) {
  TCommandsOutcome outcome;
  for (std::string command = NextCommand(commandLine); !command.empty(); command = NextCommand(commandLine)) {
    if (outcome.Failed) {
      Say("Not started: " + command);
      continue;
    }
    Say("Command: " + command);
    HANDLE process = StartCommand(tempDir, command, lastTarget);
    if (Splash) ShowWindow(NotifyWnd, SW_HIDE);
    WaitForCommand(process);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    Say(Format("Exit code: %d", static_cast<int>(code)));
    // Splash and child mode run every command, as they always have; with switches the
    // first code that is no success ends the run, so that a later success cannot hide it.
    if (Options.Switched) outcome = AfterCommand(outcome, code, Form.SuccessCodes);
  }
  return static_cast<int32_t>(outcome.ExitCode);
}

HANDLE TSetupThread::StartCommand(const std::string &tempDir, const std::string &command,
                                  const std::string &lastTarget) {
  // The arguments after "--" at the placeholder, quoted for the program or for cmd.exe.
  const std::string utf8Command = CommandWithArguments(command, Options.Arguments);
  if (!Options.Arguments.empty() && utf8Command != command) Say("With the arguments: " + utf8Command);
  std::string application;  // empty: the program named first in the text
  std::string commandText = CommandText(tempDir, utf8Command);
  std::string systemProgram;  // a system program's full path: started from there alone
  const std::string named = CommandProgramPath("", utf8Command);
  if (!SystemProgramFile(named).empty() &&
      std::none_of(PackedSystemNames.begin(), PackedSystemNames.end(),
                   [&](const std::string &packed) { return SameTextAscii(packed, named); })) {
    // By its full path, so that neither the temporary folder, the current one nor PATH
    // can hold a program of that name that would start instead.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw ESetupError(StartErrorText(ERROR_PATH_NOT_FOUND, lastTarget));
    commandText = SystemCommandText(Utf8FromWide(system), utf8Command);
    application = systemProgram = Utf8FromWide(system) + '\\' + SystemProgramFile(named);
    Say("From the system folder: " + systemProgram);
  } else if (IsBatchCommand(utf8Command)) {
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
  const DWORD flags = (Options.Silent ? CREATE_NO_WINDOW : 0) | CommandWait.BeforeStart(Form.WaitForJob);
  if (Form.WaitForJob && !CommandWait.HasJob())
    Say(Format("No job for the command (error %lu): its own process is waited for", CommandWait.JobError()));
  // CreateProcessW may write into the command text: TWideText is a buffer of its own.
  if (CreateProcessW(application.empty() ? nullptr : TWideText(application).c_str(), text.Data(), nullptr, nullptr,
                     FALSE, flags, nullptr, TWideText(tempDir).c_str(), &startup, &process)) {
    if (!CommandWait.HasJob())
      CloseHandle(process.hThread);
    else if (const DWORD refused = CommandWait.Started(process))
      Say(Format("The job did not take the command (error %lu): its own process is waited for", refused));
    return process.hProcess;
  }
  const DWORD error = GetLastError();
  // Starting elevated is new behaviour, so the vendor or the user chooses it: by an
  // application manifest, or by starting the launcher with switches.
  if (error != kErrorElevationRequired || !(Options.Switched || HasAppManifest()))
    throw ESetupError(StartErrorText(error, lastTarget));
  Say("The program needs elevation: started through the shell");
  const std::string program = systemProgram.empty() ? CommandProgramPath(tempDir, utf8Command) : systemProgram;
  // The shell applies a show state to every program: hide only what would be a console.
  const int show = Options.Silent && !IsWindowsProgram(program) ? SW_HIDE : SW_SHOWNORMAL;
  HANDLE elevated = StartElevated(program, CommandArguments(utf8Command), tempDir, show, lastTarget);
  // Started by the system's elevation service, it runs already: what it started before
  // this, or all of it where the system refuses, is not waited for.
  if (CommandWait.HasJob())
    if (const DWORD refused = CommandWait.Adopt(elevated))
      Say(Format("The job did not take the elevated command (error %lu): its own process is waited for", refused));
  return elevated;
}

void TSetupThread::WaitForCommand(HANDLE process) {
  CommandWait.WaitForProcess(process);
  if (const unsigned long running = CommandWait.ActiveProcesses()) {
    Say(Format("Waiting for the processes the command started: %lu running", running));
    CommandWait.WaitUntilEmpty();
  }
  CommandWait.Close();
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
