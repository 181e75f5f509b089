// Resource ids shared by the launcher's resource scripts and its code.
#pragma once

#define IDD_SPLASH 101
#define IDB_LOGO 103
#define IDB_TITLE 104
#define IDC_PROGRESS 1001

// The splash pictures for larger screen scales that vestrelpack build adds for a vendor:
// RT_BITMAP id base + percent (101 to SPLASH_MAX_PERCENT), the logo at 150% as 1150.
// The launcher picks the nearest at or above its window's scale.
#define IDB_LOGO_SCALED 1000
#define IDB_TITLE_SCALED 2000
#define SPLASH_MAX_PERCENT 500

// Strings that vestrelpack build adds for a vendor; the stub carries none of them.
#define IDS_PRODUCT 1        // caption of the launcher's own message boxes (default "Setup")
#define IDS_ERROR_PRODUCT 2  // the name in "Cannot run setup of %s" (default "Vestrel")
