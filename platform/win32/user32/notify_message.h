// WM_NOTIFY: how a control tells its parent what happened when a WM_COMMAND code is not enough.
// The parent's answer is the control's result (for NM_CUSTOMDRAW the CDRF_ codes, for others a
// veto). A dialog procedure answers through DWLP_MSGRESULT.
#pragma once

#include "user32_types.h"

constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_NOTIFYFORMAT = 0x0055;
constexpr UINT NFR_ANSI = 1;
constexpr UINT NFR_UNICODE = 2;
constexpr UINT NF_QUERY = 3;
constexpr UINT NF_REQUERY = 4;

typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;
#ifdef _WIN64
static_assert(sizeof(NMHDR) == 24, "NMHDR is 24 bytes on x64");
#endif
