// The launcher's main block: picks the run mode from the command line, starts the one
// worker in the way that mode needs, waits for it and ends the process.
//
// No arguments: splash mode, the modal splash dialog (which starts the worker).
// One or more: child mode, arguments 1 and 2 are the notify window and the start value
// of the progress counter (the 2nd converted first); the main thread only waits.
// Exit code: ExitCode as the worker left it (0, or -1 after a child-mode failure);
// 1 after a bad number, which gets the default error report ("Application Error").
// A worker that cannot be created ends child mode with -1.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "rtl/SysUtils.h"
#include "runner/SetupProc.h"
#include "shell/SplashDlg.h"

namespace {

// A setup program is often started from a downloads folder that may hold planted
// DLLs: load system DLLs from the system directory only. Looked up at run time so
// that systems without the call still start.
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFunc = BOOL(WINAPI *)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunc>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

void RunChildMode(const std::vector<std::string> &params) {
  const int32_t startPos = StrToInt(params.size() > 1 ? params[1] : std::string());
  const int32_t notifyWnd = StrToInt(params[0]);
  std::unique_ptr<TSetupThread> worker;
  try {
    // Window handles are 32-bit values, sign-extended in a 64-bit process.
    worker.reset(new TSetupThread(reinterpret_cast<HWND>(static_cast<intptr_t>(notifyWnd)), false, startPos));
  } catch (const EThread &) {
    ExitCode = -1;  // no worker: setup did not run, which child mode reports like a failure
    return;
  }
  worker->WaitFor(false);
}

void RunSplashMode() {
  InitCommonControls();
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SPLASH), nullptr, SplashDlgProc, 0);
}

// The default report of an error that leaves the main block; the process then ends with 1.
void ShowErrorReport(const Exception &error) {
  const void *address = error.Address() != nullptr ? error.Address() : reinterpret_cast<const void *>(&ShowErrorReport);
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<const char *>(address), &module);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  std::string moduleName = path;
  const size_t slash = moduleName.find_last_of("\\/:");
  if (slash != std::string::npos) moduleName.erase(0, slash + 1);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
  const std::string text =
      ErrorReportText(error.ClassName(), moduleName, static_cast<uint32_t>(offset), error.Message());
  MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONHAND | MB_TASKMODAL);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  try {
    const std::vector<std::string> params = ParamList(GetCommandLineA());
    if (params.empty()) {
      RunSplashMode();
    } else {
      RunChildMode(params);
    }
  } catch (const Exception &error) {
    ShowErrorReport(error);
    return 1;
  } catch (const std::exception &error) {
    // Out of memory while splitting the arguments: reported the same way.
    ShowErrorReport(Exception(error.what()));
    return 1;
  }
  return ExitCode;
}
