// Resource and command ids of autorun.
#pragma once

#include "platform/wintypes.h"

enum : UINT {
  IDD_ABOUTBOX = 100,
  IDS_ABOUTBOX = 101,
  IDD_AUTORUN_DIALOG = 102,
  IDR_MAINFRAME = 128,
  IDB_DISC = 131,

  IDC_INSTALL_PROJECTOR = 1000,
  IDC_INSTALL_ANALYZER = 1001,

  // The about item of the system menu; the system keeps the low four bits
  // of a system command for itself, so the item owns ids 16 to 31.
  IDM_ABOUTBOX = 0x0010,

  ID_HELP = 57670,
};

// Commands of the system menu that the window itself carries out.
enum : UINT {
  SC_MINIMIZE = 0xF020,
  SC_CLOSE = 0xF060,
};
