// SHGetFileInfoW: what the shell shows for a file or folder: its type name, display name,
// attributes and icon, from the file-type table (file_type_table.h).
//
// The item is a path, or an ITEMIDLIST with SHGFI_PIDL. With SHGFI_USEFILEATTRIBUTES the file is
// not looked at (it need not exist): dwFileAttributes says whether it is a folder, and the name's
// extension gives its type. Without it the item must exist (result 0 otherwise).
//
// SHGFI_TYPENAME fills szTypeName, SHGFI_DISPLAYNAME szDisplayName (the last path element as it
// was given), SHGFI_ATTRIBUTES dwAttributes (SFGAO_ flags, only those asked for in dwAttributes
// with SHGFI_ATTR_SPECIFIED). SHGFI_SYSICONINDEX sets iIcon to the item's icon in the system image
// lists and returns the list (the small one with SHGFI_SMALLICON); SHGFI_ICON also gives hIcon, a
// new icon of that size the caller destroys with DestroyIcon. Otherwise the result is nonzero on
// success. Fields not asked for are left as they were.
#pragma once

#include "../../base/windows_types.h"
#include "../user32/user32_types.h"
#include "item_id_list.h"

#define SHGFI_LARGEICON 0x000000000u
#define SHGFI_SMALLICON 0x000000001u
#define SHGFI_OPENICON 0x000000002u
#define SHGFI_SHELLICONSIZE 0x000000004u
#define SHGFI_PIDL 0x000000008u
#define SHGFI_USEFILEATTRIBUTES 0x000000010u
#define SHGFI_ADDOVERLAYS 0x000000020u
#define SHGFI_OVERLAYINDEX 0x000000040u
#define SHGFI_ICON 0x000000100u
#define SHGFI_DISPLAYNAME 0x000000200u
#define SHGFI_TYPENAME 0x000000400u
#define SHGFI_ATTRIBUTES 0x000000800u
#define SHGFI_ICONLOCATION 0x000001000u
#define SHGFI_EXETYPE 0x000002000u
#define SHGFI_SYSICONINDEX 0x000004000u
#define SHGFI_LINKOVERLAY 0x000008000u
#define SHGFI_SELECTED 0x000010000u
#define SHGFI_ATTR_SPECIFIED 0x000020000u

typedef struct _SHFILEINFOW {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[MAX_PATH];
  WCHAR szTypeName[80];
} SHFILEINFOW;
#ifdef _WIN64
static_assert(sizeof(SHFILEINFOW) == 696 && offsetof(SHFILEINFOW, szDisplayName) == 16);
#else
static_assert(sizeof(SHFILEINFOW) == 692 && offsetof(SHFILEINFOW, szDisplayName) == 12);
#endif

extern "C" {
DWORD_PTR WINAPI SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo, UINT uFlags);
}
