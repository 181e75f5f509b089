// The splash dialog of splash mode: a small white window with two pictures, a line of
// text and a progress bar, centred on the screen while the worker expands the payloads.
//
// Not for: any setup work. The dialog starts the one worker (TSetupThread) on
// WM_INITDIALOG, shows the progress messages it sends, and on WM_CLOSE waits for it,
// releases it and ends. The worker hides the window, owns its error box with it and
// posts the final WM_CLOSE; the dialog knows nothing of the codec or the manifest.
//
// Contract: run it modally with DialogBoxParamA(IDD_SPLASH, no owner, SplashDlgProc, 0)
// on the main thread after InitCommonControls; a run started with switches passes its
// TRunOptions (which must outlive the dialog) instead of 0. Every message it does not handle gets
// result 0 (so Enter and Escape, which arrive as WM_COMMAND, never end it).
#pragma once

#include <windows.h>

class TSetupThread;

// The worker that WM_INITDIALOG started; empty before it and after WM_CLOSE.
extern TSetupThread *SplashThread;

INT_PTR CALLBACK SplashDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves window, without resizing it, to the middle of the primary screen.
void CenterWindow(HWND window);
