// DROPFILES: the head of a dropped-files block (CF_HDROP, WM_DROPFILES' HDROP). pFiles is the
// offset of the file list from the start of the block: names one after the other, each ended by a
// NUL, the list ended by a second NUL; UTF-16 when fWide, else ANSI. pt is where the drop happened,
// in the client coordinates of the window dropped on (its non-client area when fNC).
#pragma once

#include "user32_types.h"

typedef struct _DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
} DROPFILES, *LPDROPFILES;
static_assert(sizeof(DROPFILES) == 20);
