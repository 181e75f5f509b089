#include "runner/SetupProc.h"

#include <cstring>
#include <memory>
#include <vector>

#include "runner/Commands.h"
#include "codec/FastInflate.h"
#include "runner/Manifest.h"
#include "runner/NotifyMsg.h"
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
  const DWORD length = GetTempPathA(0, nullptr);
  std::vector<char> folder(static_cast<size_t>(length) + 1, '\0');
  GetTempPathA(length, folder.data());
  char path[MAX_PATH] = {};
  if (GetTempFileNameA(folder.data(), "QX_", 0, path) == 0) {
    // '<' and '>' are refused in file names, so nothing below this path can be made.
    return std::string(folder.data()) + "QX_<none>";
  }
  DeleteFileA(path);
  CreateDirectoryA(path, nullptr);
  return path;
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
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((tempDir + "*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        hasSubdir |= strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0;
      } else if (!DeleteFileA((tempDir + found.cFileName).c_str())) {
        held |= HeldForAMoment(GetLastError());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  if (RemoveDirectoryA(tempDir.c_str())) return TRemoval::Removed;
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
    if (dir.size() > MaxTempDirLength) {
      // Cutting the path would name another directory than the one just made.
      RemoveDirectoryA(dir.c_str());
      throw ESetupError(Format("The temporary folder path is too long: %s", dir.c_str()));
    }
    const std::string tempDir = dir + '\\';

    std::string commandLine;
    TEntryList entries(SameTextUserLocale);
    ReadManifest(header, commandLine, entries, [](const std::string &name) {
      TResourceStream payload(OwnModule(), name);
      TotalSize = AddCompressed(TotalSize, payload.Size());
    });

    std::string lastTarget;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const std::string name = entries.Names(i);
      lastTarget = tempDir + entries.Values(name);
      ExtractResource(name, lastTarget);
    }
    if (!Splash) SendMessageA(NotifyWnd, SN_PROGRESSPOS, Param32(ClosingPosWParam(DoneSize)), 0);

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
      SendMessageA(NotifyWnd, SN_PROGRESSRANGE, Param32(RangeWParam(TotalSize, scale)), 0);
    }
    SendMessageA(NotifyWnd, SN_PROGRESSPOS, Param32(PosWParam(DoneSize, scale)), 0);
  });
  output.SaveToFile(target);
}

void TSetupThread::RunCommands(const std::string &tempDir, std::string commandLine,
                               const std::string &lastTarget) {
  for (std::string command = NextCommand(commandLine); !command.empty();
       command = NextCommand(commandLine)) {
    std::string text = CommandText(tempDir, command);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    // CreateProcessA may write into the command text: hand it a buffer of its own.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, tempDir.c_str(),
                        &startup, &process)) {
      throw ESetupError(StartErrorText(GetLastError(), lastTarget));
    }
    if (Splash) ShowWindow(NotifyWnd, SW_HIDE);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}
