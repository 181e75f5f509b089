// The splash dialog's procedure and its helpers; see SplashDlg.h for the contract.
#include "shell/SplashDlg.h"

#include <commctrl.h>

#include <exception>

#include "resources/resource.h"
#include "runner/NotifyMsg.h"
#include "runner/RunLog.h"
#include "runner/SetupProc.h"

TSetupThread *SplashThread = nullptr;

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;

// Made on the first colour request and kept until the dialog is gone (WM_NCDESTROY
// comes after every child has been destroyed), so no control ever paints with a
// brush that was already deleted.
HBRUSH WhiteBrush = nullptr;

HBRUSH GetWhiteBrush() {
  if (!WhiteBrush) WhiteBrush = CreateSolidBrush(kWhite);
  return WhiteBrush;
}

// True while a WM_CLOSE is waiting for the worker; a second WM_CLOSE sent to us
// during that wait must not wait on (and then release) the same worker again.
bool Closing = false;

}  // namespace

void CenterWindow(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE);
}

INT_PTR CALLBACK SplashDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_INITDIALOG: {
    const auto *options = reinterpret_cast<const TRunOptions *>(lParam);
    CenterWindow(dialog);
    try {
      SplashThread = new TSetupThread(dialog, true, 0, options != nullptr ? *options : TRunOptions());
    } catch (const std::exception &error) {
      // No worker means no WM_CLOSE will ever come: report it as the worker would
      // report a failure, and end the dialog (exit code 0, as after any failure; with
      // switches ExitCode is already ExitLaunchFailed).
      if (options != nullptr && options->Passive)
        WriteStdHandle(STD_ERROR_HANDLE, std::string(error.what()) + "\r\n");
      else
        MessageBoxA(dialog, error.what(), nullptr, MB_ICONHAND);
      EndDialog(dialog, 0);
    }
    return -1;
  }

  case WM_CLOSE:
    if (SplashThread) {
      if (Closing) return 0;
      Closing = true;
      // Messages that other threads send are served meanwhile: the worker may be in
      // a progress send, hiding this dialog or showing its error box over it.
      SplashThread->WaitFor(true);
      delete SplashThread;
      SplashThread = nullptr;
      Closing = false;
    }
    EndDialog(dialog, static_cast<INT_PTR>(wParam));
    return 0;

  case WM_CTLCOLORDLG:
  case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(GetWhiteBrush());

  case SN_PROGRESSRANGE:
    SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETRANGE, 0, static_cast<LPARAM>(wParam));
    return 0;

  case SN_PROGRESSPOS: SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETPOS, wParam, 0); return 0;

  case WM_NCDESTROY:
    // Not one of the dialog's handled messages: the default handling still runs.
    if (WhiteBrush) DeleteObject(WhiteBrush);
    WhiteBrush = nullptr;
    return 0;
  }
  return 0;
}
