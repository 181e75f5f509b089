#include "runner/SetupProc.h"

#include <cwchar>
#include <memory>
#include <vector>

#include "runner/Commands.h"
#include "codec/FastInflate.h"
#include "runner/Manifest.h"
#include "runner/NotifyMsg.h"
#include "runner/PayloadLimit.h"
#include "runner/Progress.h"

int32_t TotalSize = 0;
int32_t DoneSize = 0;
int32_t ExitCode = 0;

namespace {

VESTREL_DECLARE_EXCEPTION(ESetupError, Exception);

HMODULE OwnModule() { return GetModuleHandleA(nullptr); }

// WPARAM carries the 32-bit value; a 64-bit receiver reads its low 32 bits.
WPARAM Param32(int32_t value) { return static_cast<WPARAM>(static_cast<uint32_t>(value)); }
WPARAM Param32(uint32_t value) { return static_cast<WPARAM>(value); }

// Sends a progress message. A handle that names no window gets none: to SendMessageA,
// 65535 (HWND_BROADCAST), and -1 as well, mean every top-level window, one hung window
// among them would block the worker for ever.
void Notify(HWND window, UINT message, WPARAM wParam) {
  if (window != HWND_BROADCAST && window != HWND_TOPMOST && IsWindow(window)) SendMessageA(window, message, wParam, 0);
}

// A text that FormatMessageA allocated, released however the scope is left.
struct TSystemText {
  char *text = nullptr;
  ~TSystemText() {
    if (text != nullptr) LocalFree(text);
  }
};

// The system's text for a failed start, with the payload written last for its %1.
// Texts with further insertions get empty strings for them instead of reading past
// a one-element array.
std::string StartErrorText(DWORD code, const std::string &lastTarget) {
  DWORD_PTR inserts[99];
  inserts[0] = reinterpret_cast<DWORD_PTR>(lastTarget.c_str());
  for (size_t i = 1; i < 99; ++i) inserts[i] = reinterpret_cast<DWORD_PTR>("");
  TSystemText system;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                 nullptr, code, 0, reinterpret_cast<char *>(&system.text), 0,
                 reinterpret_cast<va_list *>(inserts));
  return Format("Cannot run setup of Vestrel\r\n%s (%d)", system.text != nullptr ? system.text : "",
                static_cast<int>(code));
}

}  // namespace

TSetupThread::TSetupThread(HWND notifyWnd, bool splash, int32_t startPos)
    : NotifyWnd(notifyWnd), Splash(splash) {
  DoneSize = startPos;
  Start();
}

std::string CreateTempDir() {
  const DWORD length = GetTempPathW(0, nullptr);
  std::vector<wchar_t> folder(static_cast<size_t>(length) + 1, L'\0');
  GetTempPathW(length, folder.data());
  wchar_t path[MAX_PATH] = {};
  if (GetTempFileNameW(folder.data(), L"QX_", 0, path) == 0) {
    // '<' and '>' are refused in file names, so nothing below this path can be made.
    return Utf8FromWide(folder.data()) + "QX_<none>";
  }
  DeleteFileW(path);
  CreateDirectoryW(path, nullptr);
  return Utf8FromWide(path);
}

namespace {

// Errors of a file or directory that another process holds for a moment (a console
// host keeping it as its working directory, a virus scanner, an indexer).
bool HeldForAMoment(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

enum class TRemoval { Removed, Held, Stays };

// One pass: every file of tempDir deleted, then the directory removed.
TRemoval TryRemoveTempDir(const std::string &tempDir) {
  bool held = false, hasSubdir = false;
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

void CleanUpTempDir(const std::string &tempDir) {
  // Held files are let go within moments; what is still held after the bound stays.
  const DWORD start = GetTickCount();
  while (TryRemoveTempDir(tempDir) == TRemoval::Held && GetTickCount() - start < CleanUpRetryMs)
    Sleep(CleanUpRetryStepMs);
}

void TSetupThread::Execute() {
  try {
    // Declared in creation order: the entry list is released before the manifest stream,
    // and both before the handler below reports.
    TResourceStream header(OwnModule(), "HEADER");
    const std::string dir = CreateTempDir();
    if (TWideText(dir).Length() > MaxTempDirLength) {
      // Cutting the path would name another directory than the one just made.
      RemoveDirectoryW(TWideText(dir).c_str());
      throw ESetupError(Format("The temporary folder path is too long: %s", AnsiFromUtf8(dir).c_str()));
    }
    const std::string tempDir = dir + '\\';

    std::string commandLine;
    TEntryList entries(SameTextUserLocale, TextKeyUserLocale);
    ReadManifest(header, commandLine, entries, [](const std::string &name) {
      TResourceStream payload(OwnModule(), name);
      TotalSize = AddCompressed(TotalSize, payload.Size());
    });

    std::string lastTarget;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const std::string name = entries.Names(i);
      lastTarget = tempDir + Utf8FromAnsi(entries.Values(name));
      ExtractResource(name, lastTarget);
    }
    if (!Splash) Notify(NotifyWnd, SN_PROGRESSPOS, Param32(ClosingPosWParam(DoneSize)));

    RunCommands(tempDir, commandLine, lastTarget);
    CleanUpTempDir(tempDir);
  } catch (const std::exception &error) {
    if (Splash) {
      MessageBoxA(NotifyWnd, error.what(), nullptr, MB_ICONHAND);
    } else {
      ExitCode = -1;
    }
  }
  if (Splash) PostMessageA(NotifyWnd, WM_CLOSE, 0, 0);
}

void TSetupThread::ExtractResource(const std::string &name, const std::string &target) {
  TMemoryStream output;
  TResourceStream resource(OwnModule(), name);
  const int32_t start = DoneSize;
  ExpandPayload(resource.Memory(), resource.Size(), output, [&](int64_t position) {
    DoneSize = AddCompressed(start, position);
    int32_t scale = 1;
    if (Splash) {
      scale = ProgressScale(TotalSize);
      Notify(NotifyWnd, SN_PROGRESSRANGE, Param32(RangeWParam(TotalSize, scale)));
    }
    Notify(NotifyWnd, SN_PROGRESSPOS, Param32(PosWParam(DoneSize, scale)));
  }, MaxPayloadBytes);
  output.SaveToFile(TWideText(target).c_str());
}

void TSetupThread::RunCommands(const std::string &tempDir, std::string commandLine,
                               const std::string &lastTarget) {
  for (std::string command = NextCommand(commandLine); !command.empty();
       command = NextCommand(commandLine)) {
    TWideText text(CommandText(tempDir, Utf8FromAnsi(command)));
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    // CreateProcessW may write into the command text: TWideText is a buffer of its own.
    if (!CreateProcessW(nullptr, text.Data(), nullptr, nullptr, FALSE, 0, nullptr, TWideText(tempDir).c_str(),
                        &startup, &process)) {
      throw ESetupError(StartErrorText(GetLastError(), AnsiFromUtf8(lastTarget)));
    }
    if (Splash) ShowWindow(NotifyWnd, SW_HIDE);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}
