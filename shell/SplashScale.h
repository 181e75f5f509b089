// Which of the splash pictures a DPI-aware launcher shows at its window's scale, as a
// rule apart from the window code so that it builds and is tested natively.
//
// Contract: has(percent) says whether the launcher carries the picture at percent
// (101 to SPLASH_MAX_PERCENT; resource.h); the stub's own is 100. The pick is the
// nearest scale at or above wantPercent (scaled down, or shown as it is), else the
// nearest below (scaled up), else the stub's own.
// Not for: loading or drawing the picture (SplashDlg.cpp).
#pragma once

#include "resources/resource.h"

template <class THas>
int PickSplashScale(int wantPercent, THas has) {
  for (int percent = wantPercent > 100 ? wantPercent : 101; percent <= SPLASH_MAX_PERCENT; ++percent)
    if (has(percent)) return percent;
  for (int percent = (wantPercent <= SPLASH_MAX_PERCENT ? wantPercent : SPLASH_MAX_PERCENT + 1) - 1; percent > 100;
       --percent)
    if (has(percent)) return percent;
  return 100;
}
