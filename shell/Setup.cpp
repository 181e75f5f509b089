// The launcher's main block: picks the run mode from the command line, starts the one
// worker in the way that mode needs, waits for it and ends the process.
//
// No arguments: splash mode, the modal splash dialog (which starts the worker).
// A first argument that begins with '/': the switches (runner/Switches.h): /? answers
// on standard output or in a box, a refused command line on standard error and in its
// /L log only, /S runs the worker with no window while the main thread waits, /X and /P
// show the splash dialog as splash mode does (/P with no box: TRunOptions::Passive).
// Where no dialog can be made, /X and /P run as /S would. What follows "--" goes to
// the setup commands (runner/PassedArguments.h).
// A switch of another style anywhere ("-s", "--silent"): refused the same way, and so
// is any other line in a launcher built never to be a child (BuiltNeverChild).
// Any other: child mode, arguments 1 and 2 are the notify window and the start value
// of the progress counter (the 2nd converted first); the main thread only waits.
// The arguments are split from the UTF-16 command line; only child mode's numbers
// are converted to the ANSI code page.
// Exit code: ExitCode as the worker left it (0, or -1 after a child-mode failure; with
// switches the outcome, see TRunOptions); 1 after a bad number, which gets the default
// error report ("Application Error"). A worker that cannot be created ends child mode
// with -1.
#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "rtl/SysUtils.h"
#include "rtl/Win32Classes.h"
#include "runner/LauncherTexts.h"
#include "runner/RunLog.h"
#include "runner/SetupProc.h"
#include "runner/Switches.h"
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

// Runs the one worker while this thread only waits (child mode, /S). A worker that
// cannot be created leaves ExitCode at failureCode: setup did not run.
void RunWorker(HWND notifyWnd, int32_t startPos, const TRunOptions &options, int32_t failureCode) {
  std::unique_ptr<TSetupThread> worker;
  try {
    worker.reset(new TSetupThread(notifyWnd, false, startPos, options));
  } catch (const EThread &error) {
    ExitCode = failureCode;
    if (options.Switched) WriteStdHandle(STD_ERROR_HANDLE, AnsiFromUtf8(UserLanguageText(error.Message())) + "\r\n");
    return;
  }
  worker->WaitFor(false);
}

// The child-mode numbers in the ANSI code page, as the system's own ANSI command line
// gives them (a number's digits may come in another width there).
std::string AnsiParam(const std::string &utf8) {
  std::string ansi = AnsiFromUtf8(utf8);
  if (ansi.size() > MaxParamLength) ansi.resize(MaxParamLength);
  return ansi;
}

void RunChildMode(const std::vector<std::string> &params) {
  const int32_t startPos = StrToInt(params.size() > 1 ? AnsiParam(params[1]) : std::string());
  const int32_t notifyWnd = StrToInt(AnsiParam(params[0]));
  // Window handles are 32-bit values, sign-extended in a 64-bit process.
  RunWorker(reinterpret_cast<HWND>(static_cast<intptr_t>(notifyWnd)), startPos, TRunOptions(), -1);
}

// The progress bar's class comes from the common controls, which are no KnownDLL: an
// import would be resolved before the first line runs, from the launcher's own folder
// first (a Downloads folder may hold a planted copy). Loaded here by full path instead.
void InitCommonControlsFromSystem() {
  wchar_t path[MAX_PATH + 16];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  lstrcpyW(path + length, L"\\comctl32.dll");
  HMODULE controls = LoadLibraryW(path);
  if (controls == nullptr) return;  // the dialog then fails to show, as without the class
  using InitFunc = void(WINAPI *)();
  auto init = reinterpret_cast<InitFunc>(reinterpret_cast<void (*)()>(GetProcAddress(controls, "InitCommonControls")));
  if (init != nullptr) init();
}

// options: nullptr in splash mode, whose worker runs with none. False when the dialog
// could not be made (no desktop to show it on), so that no worker ran.
bool RunSplashMode(const TRunOptions *options = nullptr) {
  InitCommonControlsFromSystem();
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SPLASH), nullptr, SplashDlgProc,
                         reinterpret_cast<LPARAM>(options)) != -1;
}

std::string CommandLineUtf8() { return Utf8FromWide(GetCommandLineW()); }

// The caption of the launcher's own boxes: the vendor's product name, or "Setup".
std::string BoxCaption() {
  char name[256];
  return LoadStringA(GetModuleHandleA(nullptr), IDS_PRODUCT, name, sizeof(name)) > 0 ? name : "Setup";
}

// The launcher's file name (UTF-8), for the usage line.
std::string ProgramName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const wchar_t *slash = std::wcsrchr(path, L'\\');
  return Utf8FromWide(slash != nullptr ? slash + 1 : path);
}

// The usage in the user's language, in the ANSI code page.
std::string HelpText() { return AnsiFromUtf8(UserLanguageText(SwitchHelpText(ProgramName()))); }

// A refused command line: the reason and the usage on standard error and in the log it
// names, never in a box (an unattended run would wait for ever); exit ExitBadSwitch. The
// log keeps the English text, for whoever supports the run.
int32_t RefuseCommandLine(const std::vector<std::string> &params, const std::string &reason) {
  const std::string text = AnsiFromUtf8(reason) + "\r\n\r\n" + AnsiFromUtf8(SwitchHelpText(ProgramName()));
  WriteStdHandle(STD_ERROR_HANDLE, AnsiFromUtf8(UserLanguageText(reason)) + "\r\n\r\n" + HelpText());
  const std::string logFile = RefusedLineLogFile(params);
  if (!logFile.empty()) {
    TRunLog log;
    try {
      log.Open(logFile);
      log.Line("Refused: " + AnsiFromUtf8(CommandLineUtf8()));
      log.Line(text);
    } catch (const Exception &) {
      // No log to be had: standard error was all there was.
    }
  }
  return ExitBadSwitch;
}

// The vendor built the launcher never to be a child (child=never): a line that is no
// switch is then refused, never child mode's box, which would stall an unattended run.
// A form that does not read keeps child mode, whose worker reports it as damage.
bool BuiltNeverChild() {
  try {
    return ReadOwnForm().NeverChild;
  } catch (const Exception &) {
    return false;
  }
}

int32_t RunSwitches(const std::vector<std::string> &params) {
  // From the text itself: what follows "--" keeps its quotes and backslashes exact.
  const TSwitches switches = ParseSwitchLine(CommandLineUtf8());
  const TRunOptions &options = switches.Run;
  if (!switches.Error.empty()) return RefuseCommandLine(params, switches.Error);
  if (switches.Help) {
    const std::string text = HelpText();
    // Asked for by a person: a box when there is no console, unless /S or /P (which
    // promise that nothing waits for one).
    if (!WriteStdHandle(STD_OUTPUT_HANDLE, text) && !options.Silent && !options.Passive)
      MessageBoxA(nullptr, text.c_str(), BoxCaption().c_str(), MB_ICONINFORMATION);
    return 0;
  }
  ExitCode = ExitLaunchFailed;  // until a worker has run to its end
  if (options.Silent || !RunSplashMode(&options)) {
    // Without a desktop to show the progress on (a service, a locked-down session) the
    // run goes on as a silent one would, rather than failing for want of a window.
    TRunOptions silent = options;
    silent.Silent = true;
    silent.NoWindowNote = !options.Silent;
    RunWorker(nullptr, 0, silent, ExitLaunchFailed);
  }
  return ExitCode;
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
    // Split from the UTF-16 command line: the ANSI one maps characters it cannot hold to
    // look-alikes, a fullwidth quotation mark to '"', which would split one argument in two.
    const std::vector<std::string> params = ParamList(CommandLineUtf8().c_str());
    if (params.empty()) {
      RunSplashMode();
    } else if (IsSwitchForm(params)) {
      return RunSwitches(params);
    } else if (const std::string *wrong = WrongStyleSwitch(params)) {
      return RefuseCommandLine(params, "Unknown switch: " + *wrong);
    } else if (BuiltNeverChild()) {
      return RefuseCommandLine(params, NotASwitch(params[0]));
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
