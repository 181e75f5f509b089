// Progress messages that the worker sends to its notify window (lParam always 0).
//
// Part of the launcher's external interface in child mode: the parent's window gets
// these numbers, which are plain values below WM_USER, not offsets from it.
//   SN_PROGRESSRANGE  wParam = range maximum << 16 (minimum 0 in the low half); splash mode only
//   SN_PROGRESSPOS    wParam = position (scaled in splash mode; DoneSize itself in child mode)
#pragma once

constexpr unsigned SN_PROGRESSRANGE = 1001;
constexpr unsigned SN_PROGRESSPOS = 1002;
