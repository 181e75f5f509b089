// The launcher in splash mode under wine64 and Xvfb, watched from outside as a user
// would see it: the test builds launchers from the real stub (manifest and payloads
// added with UpdateResourceA), starts them without arguments, and reads the splash
// window, its progress bar and the error box through the window API. Screenshots of
// the start, the middle of a long expansion and an error box are kept as PNG files
// in the test's directory (splash-*.png).
//
// Payloads are made at build time by fixed_payload.py: literal-only fixed-Huffman
// blocks, so the number of blocks (one progress step each) is known.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Screenshot.h"
#include "tests/e2e/support/E2E.h"
#include "resources/resource.h"

namespace {

using Clock = std::chrono::steady_clock;

using e2e::ReadFileBytes;
using e2e::WinPath;
using e2e::ClassOf;
using e2e::DialogsOf;

// A launcher from the real stub: HEADER = manifest, the long payload stored as made
// (its block structure is what the tests count on), the probe compressed by vestrelpack.
struct TLauncher {
  std::string Dir, Exe, Log;
};
TLauncher MakeLauncher(const std::string &name, const std::string &manifest, const std::vector<e2e::TPayload> &payloads,
                       const std::string &options = {}) {
  TLauncher l;
  l.Dir = e2e::ScratchDir(name);
  l.Log = l.Dir + "\\probe.log";
  std::string header = manifest;
  for (size_t at; (at = header.find("$LOG")) != std::string::npos;) header.replace(at, 4, l.Log);
  l.Exe = e2e::BuildLauncher(l.Dir, header, payloads, true, options);
  return l;
}

// The probe command: logs "start", its directory listing and later "end".
std::string ProbeCommand(int sleep_ms) { return "SplashProbe.exe $LOG " + std::to_string(sleep_ms); }

bool HasProgressBar(HWND dialog) { return GetDlgItem(dialog, IDC_PROGRESS) != nullptr; }

class TLaunch {
public:
  // With holdWorker the launcher starts under this thread's debugging, just long enough to
  // suspend its worker as it is created (the first thread made once the splash dialog
  // exists): the test then sets the pace of the expansion with Step(), however loaded the
  // machine is.
  explicit TLaunch(const std::string &exe, bool holdWorker = false) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string command = "\"" + exe + "\"";
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, holdWorker ? DEBUG_ONLY_THIS_PROCESS : 0,
                        nullptr, nullptr, &si, &pi_))
      throw std::runtime_error("CreateProcessA " + exe);
    if (holdWorker) HoldWorker();
  }
  ~TLaunch() {
    if (worker_) {
      ResumeThread(worker_);
      CloseHandle(worker_);
    }
    if (main_) {
      ResumeThread(main_);
      CloseHandle(main_);
    }
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  DWORD Pid() const { return pi_.dwProcessId; }
  bool Running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  // Waits for the end; returns the exit code, or 0xDEAD when it did not end in time.
  DWORD Wait(DWORD timeout_ms = 60000) const {
    if (WaitForSingleObject(pi_.hProcess, timeout_ms) != WAIT_OBJECT_0) return 0xDEAD;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

  // One step of a held expansion; returns the bar's position after it, -1 if unanswered.
  // The dialog's thread is suspended while the worker runs, so the worker stops at its
  // next progress send: a step advances at most one block, whatever the scheduler does.
  // Then the worker is held again, and the dialog's thread serves the pending send and
  // the test's question in the order they came. On return the worker is held and the
  // dialog's thread runs (it paints, and answers the test).
  int Step(HWND splash) {
    if (!main_) main_ = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(splash, nullptr));
    SuspendThread(main_);
    ResumeThread(worker_);
    Sleep(20);
    SuspendThread(worker_);
    std::pair<bool, LRESULT> answer{false, -1};  // answered, position
    SendMessageCallbackA(GetDlgItem(splash, IDC_PROGRESS), PBM_GETPOS, 0, 0, Answered,
                         reinterpret_cast<ULONG_PTR>(&answer));
    ResumeThread(main_);
    const DWORD start = GetTickCount();
    MSG msg;
    while (!answer.first && GetTickCount() - start < 10000) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(1);
    }
    return answer.first ? static_cast<int>(answer.second) : -1;
  }
  // Lets the worker run freely again.
  void Release() {
    if (worker_) ResumeThread(worker_);
    if (worker_) CloseHandle(worker_);
    worker_ = nullptr;
  }

private:
  static void CALLBACK Answered(HWND, UINT, ULONG_PTR data, LRESULT result) {
    auto *answer = reinterpret_cast<std::pair<bool, LRESULT> *>(data);
    answer->first = true;
    answer->second = result;
  }

  void HoldWorker() {
    DebugSetProcessKillOnExit(FALSE);
    DEBUG_EVENT event;
    while (!worker_ && WaitForDebugEvent(&event, 30000)) {
      DWORD verdict = DBG_CONTINUE;
      switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
          if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
          break;
        case LOAD_DLL_DEBUG_EVENT:
          if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
          break;
        case CREATE_THREAD_DEBUG_EVENT: {
          // The whole process stands still while the event is handled.
          bool dialog = false;
          for (HWND d : DialogsOf(pi_.dwProcessId)) dialog |= HasProgressBar(d);
          if (dialog) {
            worker_ = OpenThread(THREAD_SUSPEND_RESUME, FALSE, event.dwThreadId);
            SuspendThread(worker_);
          }
          break;
        }
        case EXCEPTION_DEBUG_EVENT:
          if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
            verdict = DBG_EXCEPTION_NOT_HANDLED;
          break;
        default:
          break;
      }
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, verdict);
    }
    DebugActiveProcessStop(pi_.dwProcessId);
    if (!worker_) throw std::runtime_error("the launcher's worker was never created");
  }

  PROCESS_INFORMATION pi_{};
  HANDLE worker_ = nullptr;  // held while the test steps the expansion
  HANDLE main_ = nullptr;    // the dialog's thread
};

std::string ReadFile(const std::string &path) { return ReadFileBytes(WinPath(path)); }

template <class Pred>
bool WaitUntil(Pred pred, int timeout_ms = 20000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (pred()) return true;
    Sleep(2);
  }
  return pred();
}

HWND FindSplash(const TLaunch &launch) {
  HWND splash = nullptr;
  WaitUntil([&] {
    for (HWND d : DialogsOf(launch.Pid()))
      if (HasProgressBar(d)) splash = d;
    return splash != nullptr;
  });
  return splash;
}

HWND FindErrorBox(const TLaunch &launch, int timeout_ms = 30000) {
  HWND box = nullptr;
  WaitUntil(
      [&] {
        for (HWND d : DialogsOf(launch.Pid()))
          if (!HasProgressBar(d) && IsWindowVisible(d)) box = d;
        return box != nullptr;
      },
      timeout_ms);
  return box;
}

// Asks the launcher's progress bar; -1 when it does not answer (gone, or hung).
int AskBar(HWND splash, UINT message, WPARAM wParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(GetDlgItem(splash, IDC_PROGRESS), message, wParam, 0, SMTO_ABORTIFHUNG, 5000, &result))
    return -1;
  return static_cast<int>(result);
}
int BarPos(HWND splash) { return AskBar(splash, PBM_GETPOS, 0); }
int BarMax(HWND splash) { return AskBar(splash, PBM_GETRANGE, FALSE); }

RECT WindowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

INT_PTR CALLBACK InertDlgProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The splash window's size as the system lays out the template in the launcher's
// own image: the same dialog created (hidden) in this process.
SIZE TemplateSize(const std::string &exe) {
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(IDD_SPLASH), nullptr, InertDlgProc, 0);
  const RECT r = WindowRect(dialog);
  DestroyWindow(dialog);
  FreeLibrary(module);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

std::string Shot(const char *name, HWND around) {
  RECT r = WindowRect(around);
  InflateRect(&r, 20, 20);
  const std::string path = std::string("splash-") + name + ".png";
  SavePng(CaptureScreen(r), path);
  return path;
}

// Every pixel of the splash window's inside that is neither the progress bar nor
// a control's ink must be white: no dialog-grey ground around the texts and pictures.
void ExpectWhiteGround(HWND splash) {
  const TScreenshot shot = CaptureScreen(WindowRect(splash));
  RECT client{};
  GetClientRect(splash, &client);
  MapWindowPoints(splash, nullptr, reinterpret_cast<POINT *>(&client), 2);
  const RECT bar = WindowRect(GetDlgItem(splash, IDC_PROGRESS));
  const uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
  ASSERT_NE(face, 0xFFFFFFu) << "the system's dialog colour must differ from white for this check";
  size_t white = 0, grey = 0, total = 0;
  for (int y = client.top; y < client.bottom; ++y)
    for (int x = client.left; x < client.right; ++x) {
      const POINT p{x, y};
      if (PtInRect(&bar, p)) continue;
      ++total;
      white += shot.At(x, y) == 0xFFFFFF;
      grey += shot.At(x, y) == face;
    }
  EXPECT_EQ(grey, 0u) << "pixels of the dialog colour " << std::hex << face;
  EXPECT_GT(white, total / 2) << "white pixels among " << total;
  // The text line: a text of dark ink on white.
  for (HWND child = GetWindow(splash, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const RECT r = WindowRect(child);
    const bool bitmap = (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
    if (ClassOf(child) != "Static") continue;
    SCOPED_TRACE(bitmap ? "a picture" : e2e::WindowText(child));
    EXPECT_EQ(shot.At(r.left, r.top), 0xFFFFFFu);  // every static's corner stands on white
    EXPECT_EQ(shot.At(r.right - 1, r.bottom - 1), 0xFFFFFFu);
  }
}

struct TFixtures {
  e2e::TPayload Long{"LONG", ReadFile(VESTREL_LONG_PAYLOAD), true};  // many small blocks
  e2e::TPayload Probe{"PROBE", ReadFile(VESTREL_PROBE_EXE), false};
  e2e::TPayload BadCrc = Long;
  TFixtures() { BadCrc.bytes[BadCrc.bytes.size() - 4] ^= 0x5A; }  // a bit of the check value
};
const TFixtures &Fixtures() {
  static const TFixtures f;
  return f;
}
const char *const kEntries = "\r\nLONG=long.bin\r\nPROBE=SplashProbe.exe\r\n";

// scale and the bar's maximum from the sizes of all payloads.
int ExpectedMax(int32_t total) { return total / (total / 65535 + 1); }

TEST(SplashMode, CentredWhiteWindowFillsItsBarAndHidesWhenTheCommandStarts) {
  const auto &f = Fixtures();
  const TLauncher l =
      MakeLauncher("splash-run", ProbeCommand(1500) + "|" + ProbeCommand(300) + kEntries, {f.Long, f.Probe});
  const int32_t total =
      static_cast<int32_t>(e2e::LauncherResource(l.Exe, "LONG").size() + e2e::LauncherResource(l.Exe, "PROBE").size());
  TLaunch launch(l.Exe, true);  // the expansion waits for the test's steps
  HWND splash = FindSplash(launch);
  ASSERT_TRUE(splash);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(splash) != FALSE; }));

  // Enter and Escape (as keys and as the commands they become) must not end it.
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    PostMessageA(splash, WM_KEYDOWN, key, 0);
    PostMessageA(splash, WM_KEYUP, key, 0);
  }
  PostMessageA(splash, WM_COMMAND, IDOK, 0);
  PostMessageA(splash, WM_COMMAND, IDCANCEL, 0);

  Sleep(50);
  Shot("start", splash);
  const RECT r = WindowRect(splash);
  const SIZE size = TemplateSize(l.Exe);
  EXPECT_EQ(r.right - r.left, size.cx);
  EXPECT_EQ(r.bottom - r.top, size.cy);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2);
  EXPECT_TRUE(GetWindowLongA(splash, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(splash, GWL_STYLE)) & (WS_CAPTION | WS_SYSMENU), DWORD{WS_BORDER})
      << "a thin border, no caption";

  // The expansion a block at a time until the bar stands visibly between its ends (a
  // tenth of the way); held there for the picture of the middle.
  std::vector<int> positions;
  bool mid_shot = false;
  for (int step = 0; step < 1000 && !mid_shot; ++step) {
    const int pos = launch.Step(splash);
    ASSERT_GE(pos, 0) << "the bar did not answer";
    ASSERT_LT(pos, ExpectedMax(total) / 2) << "a step of at most one block passed the middle";
    if (positions.empty() || positions.back() != pos) positions.push_back(pos);
    if (pos >= ExpectedMax(total) / 10) {
      Sleep(200);  // the bar's new position painted
      Shot("mid", splash);
      ExpectWhiteGround(splash);
      mid_shot = true;
    }
  }
  launch.Release();

  // Watch until the process ends: bar positions while visible, visibility throughout.
  bool hidden = false, shown_again = false, hidden_during_command = false;
  bool alive_when_command_started = false, saw_start = false;
  DWORD start_at_ms = 0, hidden_at_ms = 0, end_at_ms = 0;
  while (launch.Running()) {
    const bool visible = IsWindowVisible(splash) != FALSE;
    const std::string progress = ReadFile(l.Log);
    if (!saw_start && progress.find("start") != std::string::npos) {
      saw_start = true;
      alive_when_command_started = IsWindow(splash) != FALSE;
    }
    if (hidden && visible) shown_again = true;
    if (!visible && IsWindow(splash) && !hidden) {
      hidden = true;
      hidden_at_ms = GetTickCount();
    }
    if (saw_start && !start_at_ms) start_at_ms = GetTickCount();
    if (progress.find("end") != std::string::npos && !end_at_ms) end_at_ms = GetTickCount();
    if (!visible && saw_start && progress.find("end") == std::string::npos) hidden_during_command = true;
    if (visible && !saw_start) {
      const int pos = BarPos(splash);
      if (pos >= 0 && (positions.empty() || positions.back() != pos)) positions.push_back(pos);
    }
    Sleep(1);
  }
  EXPECT_EQ(launch.Wait(), 0u);
  EXPECT_TRUE(mid_shot) << "never saw the bar between its ends";
  ASSERT_GE(positions.size(), 3u) << "the bar should move in steps";
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GT(positions[i], positions[i - 1]);
  EXPECT_TRUE(alive_when_command_started) << "Enter or Escape ended the dialog";
  EXPECT_TRUE(hidden_during_command) << "command started at " << start_at_ms << " ms, ended at " << end_at_ms
                                     << ", window hidden at " << hidden_at_ms;
  EXPECT_FALSE(shown_again);

  // Both commands ran to their end, from a directory that held the payloads complete.
  const std::string progress = ReadFile(l.Log);
  EXPECT_NE(progress.find("start"), progress.rfind("start")) << progress;
  EXPECT_NE(progress.find("end"), progress.rfind("end")) << progress;
  EXPECT_NE(progress.find("file long.bin " + std::to_string(ReadFile(VESTREL_LONG_RAW).size())), std::string::npos)
      << progress;
}

TEST(SplashMode, BarRangeAndEndFollowTheScaleRule) {
  const auto &f = Fixtures();
  // One payload listed twice counts twice; no commands: the dialog closes when done.
  const TLauncher l = MakeLauncher("splash-range", "\r\nLONG=a.bin\r\nLONG=b.bin\r\n", {f.Long});
  const int32_t total = static_cast<int32_t>(2 * e2e::LauncherResource(l.Exe, "LONG").size());
  TLaunch launch(l.Exe);
  HWND splash = FindSplash(launch);
  ASSERT_TRUE(splash);
  int last_pos = 0, max = 0;
  // Asked only while it is shown: under Wine 10 the server can spin for good when another
  // process asks a dialog that is being destroyed for its children, and EndDialog hides it first.
  WaitUntil([&] { return IsWindowVisible(splash) || !launch.Running(); });
  while (launch.Running() && IsWindowVisible(splash)) {
    const int m = BarMax(splash), pos = BarPos(splash);
    if (pos > 0 && m > 0) last_pos = pos, max = m;
    Sleep(1);
  }
  EXPECT_EQ(launch.Wait(), 0u);
  EXPECT_EQ(max, ExpectedMax(total));
  // The decoder may stop a few bytes before the resource's end (the zero tail), and the
  // last position may have come after the last look.
  EXPECT_GT(last_pos, max / 2);
  EXPECT_LE(last_pos, max);
}

TEST(SplashMode, ErrorBoxIsOwnedByTheDialogAndTheRunEndsWithZero) {
  const auto &f = Fixtures();
  const TLauncher l = MakeLauncher("splash-error", ProbeCommand(0) + kEntries, {f.BadCrc, f.Probe});
  TLaunch launch(l.Exe);
  HWND splash = FindSplash(launch);
  ASSERT_TRUE(splash);
  HWND box = FindErrorBox(launch);
  ASSERT_TRUE(box);
  Sleep(100);
  Shot("error", splash);
  EXPECT_EQ(e2e::MessageBoxText(box), "CRC error");
  EXPECT_EQ(e2e::WindowText(box), "Error") << "the system's default caption";
  EXPECT_EQ(GetWindow(box, GW_OWNER), splash);
  EXPECT_TRUE(IsWindowVisible(splash)) << "no command started, so the dialog is still shown";
  EXPECT_GT(BarPos(splash), 0) << "the progress before the failure stands";
  bool has_icon = false;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    has_icon |= (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
  EXPECT_TRUE(has_icon) << "the stop icon";
  EXPECT_EQ(launch.Wait(300), 0xDEADu) << "the run waits for the box to be closed";
  e2e::PressOk(box);
  EXPECT_EQ(launch.Wait(), 0u);
  EXPECT_FALSE(e2e::FileExists(l.Log)) << "no command ran after the failure";
}

TEST(SplashMode, NoEntriesLeaveTheBarAtRest) {
  // A command but nothing expanded: its program is not there, so it cannot start.
  const TLauncher l = MakeLauncher("splash-empty", "missing.exe /x\r\n", {});
  TLaunch launch(l.Exe);
  HWND splash = FindSplash(launch);
  ASSERT_TRUE(splash);
  HWND box = FindErrorBox(launch);
  ASSERT_TRUE(box);
  EXPECT_EQ(BarPos(splash), 0);
  EXPECT_EQ(BarMax(splash), 100) << "the bar keeps its default range";
  char *system_text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<char *>(&system_text), 0, nullptr);
  EXPECT_EQ(e2e::MessageBoxText(box),
            std::string("Cannot run setup of Vestrel\r\n") + (system_text ? system_text : "") + " (2)");
  LocalFree(system_text);
  EXPECT_EQ(GetWindow(box, GW_OWNER), splash);
  e2e::PressOk(box);
  EXPECT_EQ(launch.Wait(), 0u);

  // No command and no entry: the dialog closes by itself.
  TLaunch nothing(MakeLauncher("splash-nothing", "\r\n", {}).Exe);
  EXPECT_EQ(nothing.Wait(), 0u);
}

TEST(SplashMode, EarlyCloseFromOutsideCancelsNothing) {
  const auto &f = Fixtures();
  const TLauncher l = MakeLauncher("splash-close", ProbeCommand(800) + kEntries, {f.Long, f.Probe});
  TLaunch launch(l.Exe);
  HWND splash = FindSplash(launch);
  ASSERT_TRUE(splash);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(splash) != FALSE; }));
  ASSERT_FALSE(e2e::FileExists(l.Log)) << "too late: the command has started already";
  // Sent (not posted) while the payloads expand: the dialog must wait for the worker,
  // commands included, before it ends. A second WM_CLOSE arrives while the first one
  // waits (it is served inside that wait) and must neither end nor release anything.
  std::string log_when_returned;
  std::thread closer([&] {
    SendMessageA(splash, WM_CLOSE, 0, 0);
    log_when_returned = ReadFile(l.Log);
  });
  Sleep(100);
  std::thread second([&] { SendMessageA(splash, WM_CLOSE, 0, 0); });
  closer.join();
  second.join();
  EXPECT_NE(log_when_returned.find("end"), std::string::npos) << "WM_CLOSE returned before the command ended";
  EXPECT_NE(log_when_returned.find("file long.bin " + std::to_string(ReadFile(VESTREL_LONG_RAW).size())),
            std::string::npos);
  EXPECT_EQ(launch.Wait(), 0u);
}

// A 24-bit BMP file of w x h pixels, rgb(x, y) with y counted from the top, written
// here field by field.
std::string Bmp24(int w, int h, uint32_t (*rgb)(int x, int y)) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string f(54 + static_cast<size_t>(stride) * h, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));  // bottom-up
  f[26] = 1, f[28] = 24;
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = rgb(x, h - 1 - row);
      char *p = &f[54 + static_cast<size_t>(row) * stride + 3 * x];
      p[0] = static_cast<char>(c), p[1] = static_cast<char>(c >> 8), p[2] = static_cast<char>(c >> 16);
    }
  return f;
}

// A logo of thousands of colours (kept as 24 bits) and a title of four (stored as the
// stub's own pictures are, run-length encoded), each smaller than the stub's.
uint32_t LogoRgb(int x, int y) { return static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 3) << 8 | 0x40; }
uint32_t TitleRgb(int x, int y) {
  static const uint32_t colours[] = {0xFFFFFF, 0x1F3F7F, 0xC02020, 0x208040};
  return colours[(x / 7 + y / 5) % 4];
}
constexpr int kLogoW = 96, kLogoH = 80, kTitleW = 250, kTitleH = 25;

TEST(SplashMode, ShowsTheVendorsPicturesAndTexts) {
  const auto &f = Fixtures();
  const std::string dir = e2e::ScratchDir("splash-branded-files");
  e2e::WriteFileBytes(dir + "\\logo.bmp", Bmp24(kLogoW, kLogoH, LogoRgb));
  e2e::WriteFileBytes(dir + "\\title.bmp", Bmp24(kTitleW, kTitleH, TitleRgb));
  const std::string options = "--splash-logo \"" + dir + "\\logo.bmp\" --splash-title \"" + dir +
                              "\\title.bmp\" --splash-text \"Installing Acme & Co Suite...\" "
                              "--splash-notice \"(C) 2026 Acme & Co\"";
  const TLauncher l = MakeLauncher("splash-branded", ProbeCommand(300) + kEntries, {f.Long, f.Probe}, options);
  TLaunch launch(l.Exe);
  HWND splash = FindSplash(launch);
  ASSERT_TRUE(splash);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(splash) != FALSE; }));
  Sleep(100);  // painted

  // The controls in template order: two pictures, then the text line and the notice.
  std::vector<HWND> pictures, texts;
  for (HWND child = GetWindow(splash, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != "Static") continue;
    ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP ? pictures : texts).push_back(child);
  }
  ASSERT_EQ(pictures.size(), 2u);
  ASSERT_EQ(texts.size(), 2u);
  // '&' doubled in the template, so that the control shows it instead of underlining.
  EXPECT_EQ(e2e::WindowText(texts[0]), "Installing Acme && Co Suite...");
  EXPECT_EQ(e2e::WindowText(texts[1]), "(C) 2026 Acme && Co");

  // Every pixel of each picture on the screen as given.
  const TScreenshot shot = CaptureScreen(WindowRect(splash));
  Shot("branded", splash);
  const struct {
    HWND control;
    int w, h;
    uint32_t (*rgb)(int, int);
  } given[] = {{pictures[0], kLogoW, kLogoH, LogoRgb}, {pictures[1], kTitleW, kTitleH, TitleRgb}};
  for (const auto &g : given) {
    const RECT r = WindowRect(g.control);
    EXPECT_EQ(r.right - r.left, g.w) << "a bitmap control takes its picture's size";
    EXPECT_EQ(r.bottom - r.top, g.h);
    size_t wrong = 0;
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x)
        if (shot.Contains(r.left + x, r.top + y) && shot.At(r.left + x, r.top + y) != g.rgb(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0u) << "pixels that differ from the file, of " << g.w * g.h;
  }
  EXPECT_EQ(launch.Wait(), 0u);
}

}  // namespace
