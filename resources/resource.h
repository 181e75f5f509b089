// Resource ids shared by the launcher's resource scripts and its code.
#pragma once

#define IDD_SPLASH 101
#define IDB_LOGO 103
#define IDB_TITLE 104
#define IDC_PROGRESS 1001

// Strings that vestrelpack build adds for a vendor; the stub carries none of them.
#define IDS_PRODUCT 1        // caption of the launcher's own message boxes (default "Setup")
#define IDS_ERROR_PRODUCT 2  // the name in "Cannot run setup of %s" (default "Vestrel")
