// Resource and command ids of Tarvix Projector. The framework's own ids
// (ID_FILE_NEW, ID_APP_ABOUT, ...) come from platform/commandids.h.
#pragma once

#include "platform/commandids.h"

namespace projector {

enum : UINT {
  IDD_ABOUTBOX = 100,
  IDR_MAINFRAME = 128,

  // Icons; the first four also serve as the tools' cursors.
  IDI_ZOOM_IN = 130,
  IDI_ZOOM_OUT = 131,
  IDI_SET_POINTS = 132,
  IDI_POINT = 134,
  IDI_DELETE = 135,
  IDI_PROJECTION_INVALID = 137,
  IDI_PROJECTION_VALID = 138,

  IDB_SPLASH = 142,

  ID_ZOOM_IN = 32771,
  ID_ZOOM_OUT = 32772,
  ID_FIT_WINDOW = 32773,
  ID_SET_POINTS = 32774,
  ID_SHOW_POINTS = 32775,
  ID_MOVE_POINTS = 32776,
  ID_DELETE_POINT = 32779,
  ID_OUTPUT_GEOMAP = 32780,
  ID_SAVE_AS_BITMAP = 32781,
  ID_INPUT_OPTIONS_BUTTON = 32782,  // toolbar only, never handled
  ID_INPUT_OPTIONS = 32783,
  ID_SELECT_OUTPUT_RANGE = 32784,
  ID_MEASURE_DISTANCE = 32785,
  ID_SELECT_IMAGES = 32786,
  ID_SELECT_UNIT = 32787,
  ID_ORIGINAL_SIZE = 32788,  // never handled

  // F1: the help page beside the program.
  ID_HELP = 57670,
};

// The program's window title and its splash time.
inline constexpr int kSplashMilliseconds = 3000;

}  // namespace projector
