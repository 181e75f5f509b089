// Resource ids shared by the launcher's resource scripts and its code.
#pragma once

#define IDD_SPLASH 101
#define IDB_LOGO 103
#define IDB_TITLE 104
#define IDC_PROGRESS 1001
