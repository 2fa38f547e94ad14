// TrackPopupMenu and TrackPopupMenuEx: a popup menu tracked in a modal loop on the caller's
// thread, for the scripted user to choose from (testkit/shell_user.h), without drawing.
//
// The menu gets a topmost window of class "#32768" at (x, y) as the TPM_ alignment flags place
// it (200 pixels wide, 20 per item, kept on the screen), shown without activation, and its item
// tree is recorded in the computer (open_menu_records.h). The loop keeps retrieving and
// dispatching all the thread's messages until the scripted user chooses an item (by its path of
// texts, "File/Open", or its id) or dismisses the menu (Esc, or a click outside it). The owner
// window, which must be a window of the calling thread, is sent in this order:
//   WM_ENTERMENULOOP(TRUE, 0), WM_INITMENU(menu, 0), WM_INITMENUPOPUP(menu, MAKELPARAM(0, FALSE));
//   for each owner-drawn item of a menu that opens: WM_MEASUREITEM(0, MEASUREITEMSTRUCT*), then
//     WM_DRAWITEM(0, DRAWITEMSTRUCT*) (ODT_MENU, ODA_DRAWENTIRE, hwndItem the menu, no DC yet);
//   on the way to the chosen item, for each item passed: WM_MENUSELECT(MAKEWPARAM(its id, or its
//     position when it opens a submenu, its MF_ bits | MF_MOUSESELECT [| MF_POPUP]), its menu);
//     a submenu then opens: WM_INITMENUPOPUP(submenu, MAKELPARAM(position, FALSE)) and its
//     owner-drawn items as above;
//   at the end: WM_MENUSELECT(MAKEWPARAM(0, 0xFFFF), 0), WM_UNINITMENUPOPUP(menu, 0) for each
//     submenu opened (the deepest first) and the tracked menu last, WM_EXITMENULOOP(TRUE, 0).
// With TPM_NONOTIFY none of these is sent except the owner-draw ones, which the menu needs.
// A chosen item is returned with TPM_RETURNCMD (0 when the menu was dismissed) and nothing is
// posted; without it WM_COMMAND(MAKEWPARAM(id, 0), 0) is posted to the owner (not with
// TPM_NONOTIFY) and the call returns TRUE, dismissed or not.
// An item that the owner's WM_INITMENUPOPUP has grayed by the time the loop reaches it ends
// nothing: the loop records the tree again and goes on. A WM_QUIT ends the menu as dismissed and
// is posted again. A menu already tracked fails with ERROR_POPUP_ALREADY_ACTIVE, a menu that is
// none with ERROR_INVALID_MENU_HANDLE, an owner that is not the thread's with
// ERROR_INVALID_WINDOW_HANDLE; all three return 0.
#pragma once

#include "menu.h"
#include "user32_types.h"

struct HDC__;
typedef HDC__* HDC;

constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_HORIZONTAL = 0x0000;
constexpr UINT TPM_VERTICAL = 0x0040;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_RECURSE = 0x0001;
constexpr UINT TPM_NOANIMATION = 0x4000;

constexpr UINT ODT_MENU = 1;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

static_assert(sizeof(TPMPARAMS) == 20);
#ifdef _WIN64
static_assert(sizeof(MEASUREITEMSTRUCT) == 32 && offsetof(MEASUREITEMSTRUCT, itemData) == 24);
static_assert(sizeof(DRAWITEMSTRUCT) == 64 && offsetof(DRAWITEMSTRUCT, hwndItem) == 24 &&
              offsetof(DRAWITEMSTRUCT, rcItem) == 40 && offsetof(DRAWITEMSTRUCT, itemData) == 56);
#endif

extern "C" {
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, INT x, INT y, INT reserved, HWND owner, const RECT* rect);
BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, INT x, INT y, HWND owner, LPTPMPARAMS params);
}
