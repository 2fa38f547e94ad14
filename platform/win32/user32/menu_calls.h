// The system call by which user32 tells the computer about the popup menu it is tracking, so that
// the scripted user can read its items and choose one (open_menu_records.h).
#pragma once

#include "user32_types.h"

// One item of the menu tree, depth first: a submenu's items follow its item, one level deeper.
typedef struct _USER_MENU_ITEM {
  ULONG depth;     // 0: an item of the tracked menu itself
  ULONG position;  // within its own menu
  UINT id;
  UINT type;       // MFT_ bits
  UINT state;      // MFS_ bits
  ULONG hasSubmenu;
  WCHAR text[128];
} USER_MENU_ITEM;

// The most items a tracked menu's tree is told with.
#define USER_MENU_ITEM_LIMIT 1024

extern "C" {
// `menuWindow` is the tracked menu's window, a window of the calling thread; a second call for it
// replaces what the first told.
NTSTATUS NtUserOpenMenu(HWND menuWindow, HWND owner, const USER_MENU_ITEM* items, ULONG count);
}
