// Menus as objects of the process that made them, without drawing: their items, their states,
// a window's menu and the popup menu tracked for the scripted user (menu_tracking.h).
//
// A menu handle is valid in its own process only, until DestroyMenu, which destroys the menu's
// submenus with it (as DeleteMenu destroys the submenu of the item it deletes; RemoveMenu leaves
// it). Handles are never reused. An item is named by its command id (MF_BYCOMMAND, searched in
// submenus too, depth first; an item that opens a submenu answers to the submenu's handle) or by
// its position (MF_BYPOSITION); one that is not there fails.
//
// An item is a string, a separator, a bitmap or owner-drawn (its text is then its item data); it
// may open a submenu (MF_POPUP: uIDNewItem is the submenu's handle, and GetMenuItemID says -1).
// Its state is MFS_GRAYED (MFS_DISABLED is the same value), MFS_CHECKED, MFS_HILITE, MFS_DEFAULT.
// CheckMenuItem and EnableMenuItem return the item's previous check or enable bits (-1 when it is
// not there); GetMenuState returns its type and state bits, for a submenu item with the
// submenu's item count in the high byte of the low word. CheckMenuRadioItem checks one item of a
// range (positions or ids) as a radio item and unchecks the others.
// GetMenuItemInfoW and SetMenuItemInfoW take MENUITEMINFOW of its size with or without hbmpItem;
// they read and write the fields fMask names (MIIM_TYPE is MIIM_FTYPE with MIIM_STRING or
// MIIM_BITMAP by the type); a string copied out is cut to cch - 1 units and cch gets its length.
//
// SetMenu gives a top-level window of the process its menu (null: none), GetMenu reads it; a
// child window has none. LoadMenuIndirectW builds a menu from a MENUTEMPLATE in memory (the
// standard layout, version 0, and the extended one, version 1); LoadMenuW builds one from the
// module's RT_MENU resource (resource_loaders.h).
#pragma once

#include <string>
#include <vector>

#include "user32_types.h"

struct HBITMAP__;
typedef HBITMAP__* HBITMAP;

constexpr UINT MF_INSERT = 0x00000000;
constexpr UINT MF_CHANGE = 0x00000080;
constexpr UINT MF_APPEND = 0x00000100;
constexpr UINT MF_DELETE = 0x00000200;
constexpr UINT MF_REMOVE = 0x00001000;
constexpr UINT MF_BYCOMMAND = 0x00000000;
constexpr UINT MF_BYPOSITION = 0x00000400;
constexpr UINT MF_SEPARATOR = 0x00000800;
constexpr UINT MF_ENABLED = 0x00000000;
constexpr UINT MF_GRAYED = 0x00000001;
constexpr UINT MF_DISABLED = 0x00000002;
constexpr UINT MF_UNCHECKED = 0x00000000;
constexpr UINT MF_CHECKED = 0x00000008;
constexpr UINT MF_USECHECKBITMAPS = 0x00000200;
constexpr UINT MF_STRING = 0x00000000;
constexpr UINT MF_BITMAP = 0x00000004;
constexpr UINT MF_OWNERDRAW = 0x00000100;
constexpr UINT MF_POPUP = 0x00000010;
constexpr UINT MF_MENUBARBREAK = 0x00000020;
constexpr UINT MF_MENUBREAK = 0x00000040;
constexpr UINT MF_UNHILITE = 0x00000000;
constexpr UINT MF_HILITE = 0x00000080;
constexpr UINT MF_DEFAULT = 0x00001000;
constexpr UINT MF_SYSMENU = 0x00002000;
constexpr UINT MF_HELP = 0x00004000;
constexpr UINT MF_RIGHTJUSTIFY = 0x00004000;
constexpr UINT MF_MOUSESELECT = 0x00008000;
constexpr UINT MF_END = 0x00000080;  // in a menu template: the last item of its level

constexpr UINT MFT_STRING = MF_STRING;
constexpr UINT MFT_BITMAP = MF_BITMAP;
constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
constexpr UINT MFT_RADIOCHECK = 0x00000200;
constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
constexpr UINT MFT_RIGHTORDER = 0x00002000;
constexpr UINT MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;

constexpr UINT MFS_GRAYED = 0x00000003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_CHECKED = MF_CHECKED;
constexpr UINT MFS_HILITE = MF_HILITE;
constexpr UINT MFS_ENABLED = MF_ENABLED;
constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
constexpr UINT MFS_UNHILITE = MF_UNHILITE;
constexpr UINT MFS_DEFAULT = MF_DEFAULT;

constexpr UINT MIIM_STATE = 0x00000001;
constexpr UINT MIIM_ID = 0x00000002;
constexpr UINT MIIM_SUBMENU = 0x00000004;
constexpr UINT MIIM_CHECKMARKS = 0x00000008;
constexpr UINT MIIM_TYPE = 0x00000010;
constexpr UINT MIIM_DATA = 0x00000020;
constexpr UINT MIIM_STRING = 0x00000040;
constexpr UINT MIIM_BITMAP = 0x00000080;
constexpr UINT MIIM_FTYPE = 0x00000100;

typedef struct tagMENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

#ifdef _WIN64
static_assert(sizeof(MENUITEMINFOW) == 80 && offsetof(MENUITEMINFOW, hSubMenu) == 24 &&
              offsetof(MENUITEMINFOW, dwTypeData) == 56 && offsetof(MENUITEMINFOW, cch) == 64 &&
              offsetof(MENUITEMINFOW, hbmpItem) == 72);
#endif

// A menu template's header and items (standard layout; the extended layout is read field by field).
typedef struct {
  WORD versionNumber;
  WORD offset;
} MENUITEMTEMPLATEHEADER;
typedef VOID MENUTEMPLATEW;
typedef const MENUTEMPLATEW* LPCMENUTEMPLATEW;

extern "C" {
HMENU WINAPI CreateMenu();
HMENU WINAPI CreatePopupMenu();
BOOL WINAPI DestroyMenu(HMENU menu);
BOOL WINAPI IsMenu(HMENU menu);
BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL WINAPI InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL WINAPI InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL WINAPI ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags);
DWORD WINAPI CheckMenuItem(HMENU menu, UINT idCheckItem, UINT check);
BOOL WINAPI CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL WINAPI EnableMenuItem(HMENU menu, UINT idEnableItem, UINT enable);
UINT WINAPI GetMenuState(HMENU menu, UINT id, UINT flags);
INT WINAPI GetMenuItemCount(HMENU menu);
UINT WINAPI GetMenuItemID(HMENU menu, INT position);
HMENU WINAPI GetSubMenu(HMENU menu, INT position);
INT WINAPI GetMenuStringW(HMENU menu, UINT item, LPWSTR text, INT maxCount, UINT flags);
BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL WINAPI SetMenu(HWND hwnd, HMENU menu);
HMENU WINAPI GetMenu(HWND hwnd);
HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name);
HMENU WINAPI LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate);
}

namespace platform::win32::user32 {

// One item as the menu keeps it.
struct MenuItemRecord {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  HBITMAP bitmap = nullptr;
};

// A copy of the menu's items; false when `menu` is not a menu of this process.
bool MenuItemsOf(HMENU menu, std::vector<MenuItemRecord>* items);
// Marks a menu as being tracked (or no longer); false when it is not a menu or already is.
bool SetMenuTracked(HMENU menu, bool tracked);

}  // namespace platform::win32::user32
