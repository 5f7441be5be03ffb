// Resource ids of the installer.
#pragma once

#define IDD_INSTALLER 102
#define IDB_BACKGROUND 130
#define IDB_BUTTON_HOVER 131
#define IDB_BUTTON_NORMAL 132
#define IDR_README 136
#define IDR_VERSION_TEXT 137
#define IDR_PATCH_ARCHIVE 149
#define IDR_MAINFRAME 152
// Both ids can be 1 because Windows finds a resource by type as well as number.
#define IDR_PAYLOAD_CHECK 1
#define IDR_PATCH_VERSION 1
