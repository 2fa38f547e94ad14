// DROPFILES: the block of a CF_HDROP (and of WM_DROPFILES' HDROP). The structure is followed, at
// pFiles bytes from its start, by the file names one after the other, each NUL-terminated, and a
// second NUL after the last; UTF-16 when fWide, else ANSI. pt is where the drop happened, in the
// target window's client coordinates (screen coordinates when fNC).
#pragma once

#include "user32_types.h"

typedef struct _DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
} DROPFILES, *LPDROPFILES;

static_assert(sizeof(DROPFILES) == 20, "DROPFILES has the x64 layout");
