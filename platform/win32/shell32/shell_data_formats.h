// The clipboard formats the shell exchanges files in, by their registered names:
//   "FileGroupDescriptorW"  an HGLOBAL FILEGROUPDESCRIPTORW: cItems descriptors of files that need
//                           not exist on a disk (names relative to the drop folder, a folder's
//                           entries after it), each with what its dwFlags say is valid;
//   "FileContents"          the bytes of descriptor lindex, as an HGLOBAL or a stream;
//   "Preferred DropEffect"  an HGLOBAL DWORD: the DROPEFFECT the source would like by default
//                           (DROPEFFECT_MOVE for a cut);
// and CF_HDROP (DROPFILES, drop_files.h) for files that do exist.
#pragma once

#include "../../base/windows_types.h"
#include "../ole32/drag_drop.h"
#include "../user32/user32_types.h"

#define CFSTR_FILEDESCRIPTORW u"FileGroupDescriptorW"
#define CFSTR_FILECONTENTS u"FileContents"
#define CFSTR_PREFERREDDROPEFFECT u"Preferred DropEffect"

// Which members of a FILEDESCRIPTORW hold something.
constexpr DWORD FD_CLSID = 0x00000001;
constexpr DWORD FD_SIZEPOINT = 0x00000002;
constexpr DWORD FD_ATTRIBUTES = 0x00000004;
constexpr DWORD FD_CREATETIME = 0x00000008;
constexpr DWORD FD_ACCESSTIME = 0x00000010;
constexpr DWORD FD_WRITESTIME = 0x00000020;
constexpr DWORD FD_FILESIZE = 0x00000040;
constexpr DWORD FD_PROGRESSUI = 0x00004000;
constexpr DWORD FD_LINKUI = 0x00008000;
constexpr DWORD FD_UNICODE = 0x80000000;

typedef SIZE SIZEL;

typedef struct _FILEDESCRIPTORW {
  DWORD dwFlags;
  CLSID clsid;
  SIZEL sizel;
  POINTL pointl;
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  WCHAR cFileName[MAX_PATH];
} FILEDESCRIPTORW, *LPFILEDESCRIPTORW;

typedef struct _FILEGROUPDESCRIPTORW {
  UINT cItems;
  FILEDESCRIPTORW fgd[1];
} FILEGROUPDESCRIPTORW, *LPFILEGROUPDESCRIPTORW;

static_assert(sizeof(FILEDESCRIPTORW) == 592);
static_assert(offsetof(FILEDESCRIPTORW, dwFileAttributes) == 36 && offsetof(FILEDESCRIPTORW, ftCreationTime) == 40 &&
              offsetof(FILEDESCRIPTORW, nFileSizeHigh) == 64 && offsetof(FILEDESCRIPTORW, cFileName) == 72);
// One descriptor: 596 bytes; each more adds 592.
static_assert(sizeof(FILEGROUPDESCRIPTORW) == 596 && offsetof(FILEGROUPDESCRIPTORW, fgd) == 4);

// The bytes of a FILEGROUPDESCRIPTORW holding `count` descriptors.
constexpr SIZE_T FileGroupDescriptorSize(UINT count) {
  return offsetof(FILEGROUPDESCRIPTORW, fgd) + sizeof(FILEDESCRIPTORW) * (count == 0 ? 1 : count);
}
