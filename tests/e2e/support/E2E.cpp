/*
 * Builds launchers for end-to-end tests, runs them as separate processes and watches their files,
 * windows and messages from outside. A test typically empties a scratch folder, has the packaging
 * tool write launcher.exe there through RunProcess, and then starts that file the same way. While
 * RunProcess waits it pumps the calling thread's messages, so a TParentWindow made on that thread
 * can record what the launcher sends. Its tick callback is where a test can look for windows and
 * press buttons. The resource helpers work on the finished file instead, patching bytes in place
 * and then renewing its check value.
 */
#include "tests/e2e/support/E2E.h"

#include "resources/resource.h"
#include "runner/package/PackageCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rtl/Win32Classes.h"

namespace e2e {

// Only a leading '/' triggers the change: "/tmp/a" becomes "Z:\tmp\a", while "C:/a" keeps its
// forward slash.
std::string WinPath(const std::string &path) {
  if (path.empty() || path[0] != '/') return path;
  std::string win = "Z:" + path;
  std::replace(win.begin(), win.end(), '/', '\\');
  return win;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// care must test FileExists as well.
std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the directory bit is
  // read; otherwise DirExists would report a missing path as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder that is missing or cannot be searched gives an empty list. The names are sorted because
// the order of a search depends on the file system, and tests need a stable one.
std::vector<std::string> ListDir(const std::string &dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled in the first entry, so it is used before FindNextFileA is
  // asked for another.
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::vector<std::wstring> ListDirWide(const std::wstring &dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// In UTF-16: a test may leave names below dir that the ANSI code page cannot hold.
void RemoveTreeOnce(const std::wstring &dir) {
  // The listing is complete and its search handle closed before anything is deleted, so no open
  // search of ours keeps the folder from being removed.
  for (const std::wstring &name : ListDirWide(dir)) {
    const std::wstring path = dir + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      RemoveTreeOnce(path);
    } else {
      // DeleteFileW refuses a read-only file, so the attributes are reset first.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  }
  // This fails while anything is left inside; RemoveTree notices that the folder still exists and
  // makes another pass.
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

// Here dir goes to TWideText as it stands, so it is UTF-8, unlike the ANSI path that ListDir
// takes. The order is that of the UTF-16 names, sorted before conversion.
std::vector<std::string> ListDirUtf8(const std::string &dir) {
  std::vector<std::string> names;
  for (const std::wstring &name : ListDirWide(TWideText(dir).c_str())) names.push_back(Utf8FromWide(name.c_str()));
  return names;
}

// Makes up to 60 passes with 50 ms between them, about 3 seconds of sleeping, and then returns
// without an error even if something is left.
void RemoveTree(const std::string &dir) {
  // A launcher's console programs may keep a folder as their working directory for a
  // moment after they end (Wine's console host does): try again for a while.
  for (int attempt = 0; attempt < 60; ++attempt) {
    // The path arrives in the ANSI code page, as DirExists needs it, and goes through UTF-8 to
    // reach the wide functions.
    RemoveTreeOnce(TWideText(Utf8FromAnsi(dir)).c_str());
    if (!DirExists(dir) && !FileExists(dir)) return;
    Sleep(50);
  }
}

// The root lies in the current directory, and a root that already exists is simply used again. Two
// tests passing the same name share one folder, and the later call wipes what the earlier one
// left.
std::string ScratchDir(const std::string &name) {
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const std::string root = std::string(cwd) + "\\e2e-scratch";
  CreateDirectoryA(root.c_str(), nullptr);
  const std::string dir = root + "\\" + name;
  RemoveTree(dir);
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Copies the current variables except the overridden ones, then appends the overrides. Keys are
// compared in capitals because Windows ignores case in variable names: an override "TMP" also
// displaces an existing "Tmp", which would otherwise remain as a duplicate.
std::string EnvironmentWith(const std::map<std::string, std::string> &overrides) {
  std::map<std::string, std::string> upperKeys;
  for (const auto &kv : overrides) {
    std::string key = kv.first;
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    upperKeys[key] = kv.second;
  }
  std::string block;
  char *env = GetEnvironmentStringsA();
  for (const char *p = env; *p != '\0'; p += std::strlen(p) + 1) {
    std::string entry = p;
    // The search for '=' starts at the second character because Windows keeps per-drive
    // directories in entries such as "=C:=C:\work", whose key is "=C:"; from position 0 the key
    // would come out empty.
    std::string key = entry.substr(0, entry.find('=', 1));
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    if (upperKeys.count(key) == 0) block += entry + '\0';
  }
  FreeEnvironmentStringsA(env);
  for (const auto &kv : overrides) block += kv.first + "=" + kv.second + '\0';
  // Each entry ends in its own NUL; this further one marks the end of the block.
  block += '\0';
  return block;
}

// Does not return until the process has ended, failed to start or been killed at the time-out. A
// failed start is recorded as a non-fatal test failure, so the caller carries on and sees the exit
// code 0xDEADBEEF.
TProcessResult RunProcess(const std::string &commandLine, const std::string &environment, DWORD timeoutMs,
                          const std::function<void(DWORD processId)> &onTick, const TStdFiles *stdFiles) {
  TProcessResult result;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  HANDLE out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
  if (stdFiles != nullptr) {
    // The child gets these handles only if they are marked inheritable here and CreateProcessW is
    // told to pass handles on, which it is just when stdFiles is given.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    out = CreateFileA(stdFiles->out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                      0, nullptr);
    err = CreateFileA(stdFiles->err.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                      0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
  }
  PROCESS_INFORMATION process = {};
  // Through the UTF-16 form, so that a test can hand over what no ANSI code page holds.
  TWideText text(commandLine);
  // CreateProcessW may write into the command line, hence the modifiable buffer. With no creation
  // flags the environment block is read as ANSI, which is what EnvironmentWith produces; an empty
  // one lets the child inherit ours.
  const BOOL started = CreateProcessW(nullptr, text.Data(), nullptr, nullptr, stdFiles != nullptr, 0,
                                      environment.empty() ? nullptr : const_cast<char *>(environment.data()), nullptr,
                                      &startup, &process);
  // The child has its own copies by now. Closing ours, also after a failed start, leaves no handle
  // of this process on the output files.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (!started) {
    ADD_FAILURE() << "cannot start " << commandLine << " (error " << GetLastError() << ")";
    result.exitCode = 0xDEADBEEF;
    return result;
  }
  const DWORD deadline = GetTickCount() + timeoutMs;
  for (;;) {
    // Pump everything: the launcher's progress sends and our own posted messages.
    MSG message;
    // A launcher that sends a message to a window of this thread is blocked until the message is
    // handled here, so waiting without this loop could leave both processes waiting for each
    // other.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // Runs at least once, even for a process that ends at once, and on this thread: a slow
    // callback holds up the message pump and the time-out check.
    if (onTick) onTick(process.dwProcessId);
    // Wakes when the process ends (WAIT_OBJECT_0), when a message arrives, or after 50 ms, so
    // ticks come at least that often unless handling takes longer.
    const DWORD wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 50, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) break;
    // The signed difference stays right when the tick counter wraps: with a deadline of 0xFFFFFFF0
    // and a count of 0x10 it is 32, so the time is up. This holds for time-outs below 2^31 ms.
    if (static_cast<int32_t>(GetTickCount() - deadline) > 0) {
      TerminateProcess(process.hProcess, 0xDEAD);
      // TerminateProcess only starts the ending; the wait lets it finish, so that the exit code
      // read below is the final one and not STILL_ACTIVE.
      WaitForSingleObject(process.hProcess, 5000);
      result.timedOut = true;
      break;
    }
  }
  // Messages the launcher sent just before it ended are already handled: a send
  // returns only once our window procedure has run.
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

std::string StubUnderTest() {
  char path[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA("VESTREL_E2E_STUB", path, MAX_PATH);
  // The length is 0 when the variable is not set, and at least MAX_PATH when the value does not
  // fit the buffer; both cases fall back to the stub of the build tree.
  return WinPath(length > 0 && length < MAX_PATH ? std::string(path) : std::string(VESTREL_STUB_EXE));
}

// Writes the header and each payload to files in workDir and names them on the tool's command
// line. Without a header the payloads and options are ignored and the stub is merely copied.
std::string BuildLauncher(const std::string &workDir, const std::string &header, const std::vector<TPayload> &payloads,
                          bool hasHeader, const std::string &options) {
  const std::string launcher = workDir + "\\launcher.exe";
  if (!hasHeader) {
    // No manifest at all: the stub as it is built.
    WriteFileBytes(launcher, ReadFileBytes(StubUnderTest()));
    return launcher;
  }
  WriteFileBytes(workDir + "\\header.txt", header);
  std::string command = "\"" + WinPath(VESTREL_PACK_EXE) + "\" build --stub \"" + StubUnderTest() + "\" --header \"" +
                        workDir + "\\header.txt\" -o \"" + launcher + "\"";
  int index = 0;
  for (const TPayload &payload : payloads) {
    // Files are numbered rather than named after their payloads, so two payloads of the same name,
    // or a name no file could have, still get files of their own.
    const std::string file = workDir + "\\payload" + std::to_string(index++) + ".bin";
    WriteFileBytes(file, payload.bytes);
    command += (payload.raw ? " --raw \"" : " --payload \"") + payload.name + "=" + file + "\"";
  }
  if (!options.empty()) command += " " + options;
  const TProcessResult built = RunProcess(command);
  // These checks are non-fatal, as GoogleTest's fatal ones need a function returning void; the
  // path is therefore returned even when the build failed.
  EXPECT_EQ(built.exitCode, 0u) << command;
  EXPECT_TRUE(FileExists(launcher)) << command;
  return launcher;
}

std::string LauncherResource(const std::string &launcher, const std::string &name) {
  // Mapped as data, the launcher's code does not run and its resources can still be found.
  HMODULE module = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return std::string();
  std::string bytes;
  HRSRC info = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL data = info ? LoadResource(module, info) : nullptr;
  // LockResource points into the mapped module, so the bytes must be copied before FreeLibrary. A
  // missing resource leaves the result empty, just like one of size zero.
  if (data != nullptr) bytes.assign(static_cast<const char *>(LockResource(data)), SizeofResource(module, info));
  FreeLibrary(module);
  return bytes;
}

bool RemoveLauncherResource(const std::string &launcher, const std::string &name) {
  // The resource directory spells names as a 16-bit length and UTF-16 letters, in capitals
  // as the packaging tool writes them; another last letter takes the name away (the
  // tool itself refuses to build a launcher whose HEADER names a payload it lacks).
  std::string spelled(1, static_cast<char>(name.size())), bytes = ReadFileBytes(launcher);
  spelled += '\0';
  // For the name "ab" the pattern ends up as the bytes 02 00 41 00 42 00: the length, then each
  // letter in capitals with a zero high byte.
  for (char c : name) spelled += std::string{static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c), '\0'};
  const size_t at = bytes.find(spelled);
  // A second match would leave it open which one is the directory entry, so nothing is changed
  // unless the pattern occurs exactly once.
  if (at == std::string::npos || bytes.find(spelled, at + 1) != std::string::npos) return false;
  // The second byte from the end is the low half of the last letter; in the six-byte pattern for
  // "AB" that is offset 4, the 'B'. The length stays the same, so nothing in the file moves.
  bytes[at + spelled.size() - 2] = '_';  // another name, in the same place of the sorted directory
  WriteFileBytes(launcher, bytes);
  // The check value is worked out over the resource names too, so the renaming calls for a new
  // one. If this step fails, the renamed file stays on disk.
  return ResealLauncher(launcher);
}

namespace {
// Collects names only; resources identified by a number are skipped. The last parameter carries
// the caller's vector, and TRUE keeps the enumeration going.
BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::u16string> *>(names)->push_back(
      reinterpret_cast<const char16_t *>(name));
  return TRUE;
}
std::string ResourceOf(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC info = FindResourceW(module, name, type);
  HGLOBAL data = info ? LoadResource(module, info) : nullptr;
  return data ? std::string(static_cast<const char *>(LockResource(data)), SizeofResource(module, info)) : std::string();
}
}  // namespace

// Reads the resources through a data mapping, computes the check value over the RCDATA entries and
// a non-empty FORM, and overwrites the old value where its bytes stand in the file. The file is
// left untouched whenever the result is false.
bool ResealLauncher(const std::string &launcher) {
  HMODULE module = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  const std::string old = ResourceOf(module, L"CHECK", L"VESTREL"), form = ResourceOf(module, L"FORM", L"VESTREL");
  std::vector<std::u16string> names;
  EnumResourceNamesW(module, MAKEINTRESOURCEW(10), AddName, reinterpret_cast<LONG_PTR>(&names));
  std::vector<std::string> contents;
  for (const std::u16string &name : names)
    contents.push_back(ResourceOf(module, reinterpret_cast<const wchar_t *>(name.c_str()), MAKEINTRESOURCEW(10)));
  // Everything needed has been copied by now. The mapping has to go before WriteFileBytes, since
  // Windows does not truncate a file that is still mapped.
  FreeLibrary(module);
  std::vector<TCheckedResource> covered;
  // The entries point into contents and form without owning them, so both must stay alive and
  // unchanged until the check value has been computed.
  for (size_t i = 0; i < names.size(); ++i)
    covered.push_back({RcDataTypeKey, names[i], reinterpret_cast<const uint8_t *>(contents[i].data()), contents[i].size()});
  if (!form.empty()) covered.push_back({PackageFormTypeKey, u"FORM", reinterpret_cast<const uint8_t *>(form.data()), form.size()});
  const std::vector<uint8_t> check = FormatPackageCheck(PackageCheckValue(covered));
  std::string bytes = ReadFileBytes(launcher);
  // Without a CHECK resource old is empty, and a search for an empty string would succeed at
  // position 0; the size test turns that into a failure.
  const size_t at = old.size() == PackageCheckBytes ? bytes.find(old) : std::string::npos;
  if (at == std::string::npos || bytes.find(old, at + 1) != std::string::npos) return false;
  // As many bytes go in as come out, so the file keeps its length and its offsets remain valid.
  bytes.replace(at, check.size(), std::string(check.begin(), check.end()));
  WriteFileBytes(launcher, bytes);
  return true;
}

// The window class is registered once per process and shared by later instances. The window holds
// a pointer to this object, so the object must not be copied or moved while the window exists.
TParentWindow::TParentWindow(UINT first, UINT last) : first_(first), last_(last) {
  static const char *className = "VestrelTestParent";
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    registered = true;
  }
  window_ = CreateWindowExA(0, className, "parent", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                            GetModuleHandleA(nullptr), this);
}

TParentWindow::~TParentWindow() {
  // Windows lets only the creating thread destroy a window, so the object has to die on the thread
  // that made it.
  if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK TParentWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto *self = static_cast<TParentWindow *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
    // Links the window to its object as soon as creation reports it. Messages arriving earlier
    // find a null pointer below and get the default handling.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto *self = reinterpret_cast<TParentWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Both ends of the range count. A recorded message is answered with 0 and never reaches
  // DefWindowProcA, so the range should not cover messages the window itself needs, such as those
  // of its creation.
  if (self != nullptr && message >= self->first_ && message <= self->last_) {
    // The launcher's wParam is a 32-bit value; a 64-bit receiver keeps the low half.
    self->messages_.emplace_back(message, static_cast<uint32_t>(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

namespace {

struct TFindWindow {
  DWORD processId;
  const char *className;
  const char *title;
  HWND found;
};

// Returns TRUE to go on to the next window and FALSE once one fits, so the first match in
// enumeration order wins.
BOOL CALLBACK FindWindowProc(HWND window, LPARAM lParam) {
  auto *find = reinterpret_cast<TFindWindow *>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != find->processId) return TRUE;
  char className[64] = {};
  GetClassNameA(window, className, sizeof(className));
  if (std::strcmp(className, find->className) != 0) return TRUE;
  // The title is compared last because reading it sends a message to the other process, which can
  // take up to 5 seconds; windows of other owners or classes never cost that.
  if (find->title != nullptr && WindowText(window) != find->title) return TRUE;
  find->found = window;
  return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD processId, const char *className, const char *title) {
  TFindWindow find = {processId, className, title, nullptr};
  EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// Returns at most 2047 characters. A window that is hung, gone or too slow to answer within 5
// seconds leaves the zeroed buffer as it was, giving an empty string.
std::string WindowText(HWND window) {
  char text[2048] = {};
  // WM_GETTEXT works across processes, where GetWindowTextA may not ask the window.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      nullptr);
  return text;
}

namespace {

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM lParam) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND> *>(lParam)->push_back(window);
  return TRUE;
}

}  // namespace

// The handles are a snapshot: a window of another process may close at any moment after this
// returns.
std::vector<HWND> VisibleTopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectVisibleWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// A window that has closed in the meantime is still described, with nothing for its class and
// title and with process 0.
std::string DescribeWindow(HWND window) {
  char className[64] = {};
  GetClassNameA(window, className, sizeof(className));
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  return std::string(className) + " '" + WindowText(window) + "' (process " + std::to_string(processId) + ")";
}

std::string MessageBoxText(HWND box) {
  HWND label = GetDlgItem(box, 0xFFFF);
  return label != nullptr ? WindowText(label) : std::string();
}

// Posted rather than sent, so the caller does not wait for the box to act on it; the box may still
// be open when this returns.
void PressOk(HWND box) { PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }


}  // namespace e2e

namespace e2e {
namespace {
struct TFindBox {
  DWORD processId;
  HWND found;
};
BOOL CALLBACK FindBoxProc(HWND window, LPARAM lParam) {
  auto *find = reinterpret_cast<TFindBox *>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[16] = {};
  GetClassNameA(window, className, sizeof(className));
  // The class alone does not tell a message box from other dialogs, so the controls decide. The
  // 16-byte buffer is enough: a longer class name is cut to 15 characters and cannot equal
  // "#32770".
  if (owner == find->processId && std::strcmp(className, "#32770") == 0 && IsWindowVisible(window) &&
      GetDlgItem(window, 0xFFFF) != nullptr && GetDlgItem(window, IDC_PROGRESS) == nullptr) {
    find->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND FindMessageBox(DWORD processId) {
  TFindBox find = {processId, nullptr};
  EnumWindows(FindBoxProc, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

namespace {
struct TDialogSearch {
  DWORD pid;
  std::vector<HWND> found;
};
// Window callbacks are stdcall on i686: a named CALLBACK function, not a lambda.
BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
  auto *s = reinterpret_cast<TDialogSearch *>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == s->pid && ClassOf(window) == "#32770") s->found.push_back(window);
  return TRUE;
}
}  // namespace

// Collects every match instead of stopping at the first, and does not test visibility, so hidden
// dialogs and the splash dialog are included, unlike in FindMessageBox.
std::vector<HWND> DialogsOf(DWORD pid) {
  TDialogSearch search{pid, {}};
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
}  // namespace e2e
