// Item identifier lists (PIDLs) for file-system paths: ILCreateFromPathW, SHParseDisplayName,
// SHGetPathFromIDListW, ILClone, ILCombine, ILGetSize, ILFindLastID, ILRemoveLastID, ILFree.
//
// A list is a run of SHITEMIDs, each its byte count (cb, which counts itself) and cb - 2 bytes,
// ended by a cb of 0. The empty list is the desktop. The shell's items here are one per path
// element from the desktop down: the drive ("C:\"), then each folder, then the file. Each item's
// bytes are a kind byte (kDriveItem, kFolderItem, kFileItem) and the element's name in UTF-16
// with its terminator. An item of any other kind (a virtual folder's) has no file-system path.
//
// Lists are allocated with CoTaskMemAlloc (whoever receives one frees it with ILFree or
// CoTaskMemFree). A list whose items run past a sane size (a cb that is odd in its name, or a
// whole list longer than 64 KB) is treated as no path rather than read beyond.
#pragma once

#include "../../base/windows_types.h"
#include "../../base/unknwn.h"
#include "item_attributes.h"

#pragma pack(push, 1)
typedef struct _SHITEMID {
  USHORT cb;
  BYTE abID[1];
} SHITEMID, *LPSHITEMID;
typedef const SHITEMID* LPCSHITEMID;

typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
#pragma pack(pop)
static_assert(sizeof(SHITEMID) == 3 && sizeof(ITEMIDLIST) == 3);

typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST ITEMIDLIST_ABSOLUTE;
typedef ITEMIDLIST ITEMIDLIST_RELATIVE;
typedef ITEMIDLIST ITEMID_CHILD;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef ITEMIDLIST* PIDLIST_RELATIVE;
typedef const ITEMIDLIST* PCUIDLIST_RELATIVE;
typedef ITEMIDLIST* PUIDLIST_RELATIVE;
typedef ITEMIDLIST* PITEMID_CHILD;
typedef const ITEMIDLIST* PCUITEMID_CHILD;

typedef ULONG SFGAOF;
struct IBindCtx;

namespace platform::win32::shell32 {

constexpr BYTE kDriveItem = 0x2F;
constexpr BYTE kFolderItem = 0x31;
constexpr BYTE kFileItem = 0x32;

}  // namespace platform::win32::shell32

extern "C" {
// The list of an existing file or folder (a drive root included); null with the last error
// ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME...) when there is none.
PIDLIST_ABSOLUTE WINAPI ILCreateFromPathW(LPCWSTR pszPath);
// S_OK and *ppidl; else *ppidl null and HRESULT_FROM_WIN32 of the path's error, E_INVALIDARG for
// a null name or ppidl. *psfgaoOut (when asked) is the item's SFGAO_ attributes within sfgaoIn.
HRESULT WINAPI SHParseDisplayName(LPCWSTR pszName, IBindCtx* pbc, PIDLIST_ABSOLUTE* ppidl, SFGAOF sfgaoIn,
                           SFGAOF* psfgaoOut);
// The path into a MAX_PATH buffer; FALSE (and the buffer emptied) for a list with an item that is
// not a file-system one. The desktop's empty list gives the desktop folder.
BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
// Bytes of the whole list with its terminating cb; 0 for null.
UINT WINAPI ILGetSize(PCUIDLIST_RELATIVE pidl);
PIDLIST_RELATIVE WINAPI ILClone(PCUIDLIST_RELATIVE pidl);
// pidl1's items then pidl2's; either may be null (the other is cloned); null when both are.
PIDLIST_ABSOLUTE WINAPI ILCombine(PCIDLIST_ABSOLUTE pidl1, PCUIDLIST_RELATIVE pidl2);
// The last item (the list itself when empty); null for null.
PUIDLIST_RELATIVE WINAPI ILFindLastID(PCUIDLIST_RELATIVE pidl);
// Ends the list before its last item; FALSE for an empty list or null.
BOOL WINAPI ILRemoveLastID(PUIDLIST_RELATIVE pidl);
// Null is accepted and ignored.
void WINAPI ILFree(PIDLIST_RELATIVE pidl);
}
