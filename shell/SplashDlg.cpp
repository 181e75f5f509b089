// The splash dialog's procedure and its helpers; see SplashDlg.h for the contract.
#include "shell/SplashDlg.h"

#include <commctrl.h>

#include <exception>

#include "resources/resource.h"
#include "runner/NotifyMsg.h"
#include "runner/RunLog.h"
#include "runner/SetupProc.h"
#include "shell/SplashScale.h"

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

// Posted on a move to a monitor of another DPI, so the pictures are picked again once
// the dialog manager has scaled the window and its controls. Below WM_USER, as SN_*.
constexpr UINT kRepickPictures = 1003;
constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED, which older headers lack
constexpr int kDefaultDpi = 96;

// True once the pictures were changed for a scale: at 96 DPI they are then put back.
bool PicturesScaled = false;

// The scale, in percent, that the dialog manager laid the window out for, read from the
// dialog's font: the template's points at the window's DPI, rounded to the quarter steps
// that Windows' scales take. 100 unless the launcher is DPI-aware, since Windows then
// stretches the whole window itself. GetDpiForWindow would say the same on Windows, but
// Wine gives the dialog 96 while laying it out for the system's DPI.
int LayoutPercent(HWND dialog) {
  constexpr int kTemplatePoints = 8;  // Splash.rc: FONT 8
  LOGFONTA font;
  HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (handle == nullptr || !GetObjectA(handle, sizeof font, &font)) return 100;
  const int pixels = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;  // MulDiv(points, dpi, 72)
  return (MulDiv(pixels, 72 * 100, kTemplatePoints * kDefaultDpi) + 12) / 25 * 25;
}

// picture drawn at width x height with HALFTONE (an average of the pixels each covers,
// where the default drops rows and columns); picture itself is deleted.
HBITMAP Resized(HBITMAP picture, int width, int height) {
  BITMAP size;
  GetObjectA(picture, sizeof size, &size);
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  HBITMAP result = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldFrom = SelectObject(from, picture), oldTo = SelectObject(to, result);
  SetStretchBltMode(to, HALFTONE);
  SetBrushOrgEx(to, 0, 0, nullptr);
  StretchBlt(to, 0, 0, width, height, from, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(nullptr, screen);
  DeleteObject(picture);
  return result;
}

// Gives the two picture controls the pictures for wantPercent, each at its 100% size
// grown by the scale: the picture of the nearest scale the launcher carries, resized
// (HALFTONE) when it is not the scale itself. A bitmap control takes its bitmap's size, so the layout follows.
void ShowPicturesAt(HWND dialog, int wantPercent) {
  if (wantPercent == 100 && !PicturesScaled) return;  // the template's own pictures, as always
  PicturesScaled = true;
  HINSTANCE self = GetModuleHandleA(nullptr);
  static const WORD kIds[][2] = {{IDB_LOGO, IDB_LOGO_SCALED}, {IDB_TITLE, IDB_TITLE_SCALED}};
  // The template's first two controls are the logo and the title.
  HWND control = GetWindow(dialog, GW_CHILD);
  for (const auto &ids : kIds) {
    const int percent = PickSplashScale(wantPercent, [&](int p) {
      return FindResourceA(self, MAKEINTRESOURCEA(ids[1] + p), MAKEINTRESOURCEA(2)) != nullptr;  // RT_BITMAP
    });
    HBITMAP picture = LoadBitmapA(self, MAKEINTRESOURCEA(percent == 100 ? ids[0] : ids[1] + percent));
    BITMAP size;
    if (control == nullptr || picture == nullptr || !GetObjectA(picture, sizeof size, &size)) return;
    const int width = MulDiv(size.bmWidth, wantPercent, percent), height = MulDiv(size.bmHeight, wantPercent, percent);
    if (width != size.bmWidth || height != size.bmHeight) picture = Resized(picture, width, height);
    HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
        SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
    if (old != nullptr) DeleteObject(old);
    control = GetWindow(control, GW_HWNDNEXT);
  }
}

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
    ShowPicturesAt(dialog, LayoutPercent(dialog));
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

  case kWmDpiChanged:
    // Not handled here: the default handling scales the window first.
    PostMessageA(dialog, kRepickPictures, 0, 0);
    return 0;

  case kRepickPictures: ShowPicturesAt(dialog, LayoutPercent(dialog)); return 0;

  case WM_NCDESTROY:
    // Not one of the dialog's handled messages: the default handling still runs.
    if (WhiteBrush) DeleteObject(WhiteBrush);
    WhiteBrush = nullptr;
    return 0;
  }
  return 0;
}
