// Bitmaps, icons and cursors loaded from files and from modules' resources.
//
// LoadImageW: with LR_LOADFROMFILE `name` is a path: a BMP file (IMAGE_BITMAP), an ICO file
// (IMAGE_ICON) or a CUR file (IMAGE_CURSOR). Otherwise a module's RT_BITMAP, or its
// RT_GROUP_ICON / RT_GROUP_CURSOR and the RT_ICON / RT_CURSOR image that group's directory
// chooses; with no module, the system's icons (IDI_, system_icons.h) and cursors (IDC_). Of
// several images the one nearest the size asked is taken (icon_resources.h); it is resized to the
// size asked: cx / cy, or for 0 the system's icon (cursor) size with LR_DEFAULTSIZE and its own
// size without. LR_SHARED icons and cursors are loaded once per module, name and size and last as
// long as the process (DestroyIcon leaves them). Bitmaps are 32 bpp device bitmaps, monochrome
// ones (1 bpp files, or LR_MONOCHROME) monochrome; with LR_CREATEDIBSECTION a bottom-up DIB
// section (24 bpp for a 24 bpp file, else 32 bpp). For bitmaps of 8 bpp or fewer,
// LR_LOADTRANSPARENT paints every pixel of the first pixel's colour in COLOR_WINDOW, and
// LR_LOADMAP3DCOLORS maps the greys 128, 192 and 223 to COLOR_3DSHADOW, COLOR_3DFACE and
// COLOR_3DLIGHT.
//
// CopyImage makes a new icon, cursor or bitmap of the one given, resized to cx x cy (0: its own
// size), deleting the original with LR_COPYDELETEORG (a shared icon is left).
//
// Failures: the file's error (ERROR_FILE_NOT_FOUND ...), the resource errors of FindResourceW,
// ERROR_INVALID_DATA for bytes that are no image of the kind (truncated or malformed: refused
// whole, never read past), ERROR_INVALID_PARAMETER for an unknown type.
#pragma once

#include "icons.h"
#include "system_icons.h"

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_VGACOLOR 0x00000080
#define LR_LOADMAP3DCOLORS 0x00001000
#define LR_CREATEDIBSECTION 0x00002000
#define LR_COPYFROMRESOURCE 0x00004000
#define LR_SHARED 0x00008000
#define LR_COPYRETURNORG 0x00000004
#define LR_COPYDELETEORG 0x00000008

extern "C" {
HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, INT cx, INT cy, UINT flags);
HANDLE WINAPI CopyImage(HANDLE image, UINT type, INT cx, INT cy, UINT flags);
// LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED).
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
// A cursor of a CUR file: LoadImageW(nullptr, path, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE).
HCURSOR WINAPI LoadCursorFromFileW(LPCWSTR path);
// A module's RT_BITMAP as a device bitmap the caller deletes.
HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// The RT_ICON / RT_CURSOR id a group directory (the bytes of an RT_GROUP_ICON or
// RT_GROUP_CURSOR resource) chooses for the size (0: the system's); 0 when none fits. The
// directory is read as far as its own count says, as the resource it came from holds it.
INT WINAPI LookupIconIdFromDirectoryEx(PBYTE directory, BOOL isIcon, INT cx, INT cy, UINT flags);
INT WINAPI LookupIconIdFromDirectory(PBYTE directory, BOOL isIcon);
// An icon or cursor from the bytes of an RT_ICON / RT_CURSOR resource (`version` 0x00030000).
HICON WINAPI CreateIconFromResourceEx(PBYTE bytes, DWORD size, BOOL isIcon, DWORD version, INT cx, INT cy, UINT flags);
HICON WINAPI CreateIconFromResource(PBYTE bytes, DWORD size, BOOL isIcon, DWORD version);
}

namespace platform::win32::user32 {

// A cursor of a module's resources, as LoadCursorW loads it (LR_DEFAULTSIZE | LR_SHARED).
HCURSOR LoadModuleCursor(HINSTANCE instance, LPCWSTR name);

}  // namespace platform::win32::user32
