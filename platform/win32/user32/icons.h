// Icons and cursors as user objects: each HICON / HCURSOR made here names an IconImage
// (icon_image.h) with its hot spot, kept in the process's icon table until DestroyIcon (or
// DestroyCursor) removes it. The system cursors of cursors.h are handles of their own, not in the
// table. Shared icons (LoadIconW, LoadImageW with LR_SHARED) last as long as the process:
// DestroyIcon leaves them and answers TRUE. Icons a program leaves behind are named in its debug
// log when it exits.
//
// CreateIconIndirect reads the ICONINFO's bitmaps into the new object (the caller keeps and
// deletes its bitmaps): a colour bitmap and an AND mask of at least its size; no colour bitmap:
// a mask twice as tall, AND bits on top and XOR bits below; a 32 bpp colour bitmap with alpha may
// come without a mask (one is made from the alpha). GetIconInfo gives the caller new bitmaps of
// the object (a 32 bpp colour bitmap and a monochrome mask), which the caller deletes.
#pragma once

#include <memory>
#include <string>

#include "icon_image.h"

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;
#ifdef _WIN64
static_assert(sizeof(ICONINFO) == 32);
#endif

extern "C" {
HICON WINAPI CreateIconIndirect(PICONINFO info);
// An icon from monochrome-planes bits: AND bits (1 bpp rows of whole 16-bit words) and XOR bits
// of `bitsPerPixel` (1 or 32) rows of the same rule.
HICON WINAPI CreateIcon(HINSTANCE instance, INT width, INT height, BYTE planes, BYTE bitsPerPixel, const BYTE* andBits,
                 const BYTE* xorBits);
// A monochrome cursor of AND and XOR bits (1 bpp rows of whole 16-bit words).
HCURSOR WINAPI CreateCursor(HINSTANCE instance, INT xHotSpot, INT yHotSpot, INT width, INT height, const void* andBits,
                     const void* xorBits);
BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info);
HICON WINAPI CopyIcon(HICON icon);
BOOL WINAPI DestroyIcon(HICON icon);
// `width` / `height` 0: the icon's own size, or the system's icon (cursor) size with
// DI_DEFAULTSIZE. `brush`: the rectangle is filled with it first. `step` (animated cursors) is
// not used.
BOOL WINAPI DrawIconEx(HDC dc, INT x, INT y, HICON icon, INT width, INT height, UINT step, HBRUSH brush, UINT flags);
// DrawIconEx at the system icon size, DI_NORMAL.
BOOL WINAPI DrawIcon(HDC dc, INT x, INT y, HICON icon);
}

namespace platform::win32::user32 {

struct IconObject {
  IconImage image;
  bool isIcon = true;
  POINT hotSpot{0, 0};
  bool shared = false;
};

// A new icon or cursor of the image.
HICON NewIcon(IconImage image, bool isIcon, POINT hotSpot, bool shared = false);
// The object of a handle made here (it never changes); null for any other handle (system cursors
// included).
std::shared_ptr<const IconObject> FindIcon(HICON icon);
// Removes a handle made here; false when it is none. A shared one stays (true).
bool RemoveIcon(HICON icon);
// What the program has left of its icons and cursors, e.g. "left 2 icons and cursors: 0x40004,
// 0x40008"; empty when nothing. Written to the process's debug log at ExitProcess, as GDI
// objects left behind are.
std::string LeftIconsRecord();

}  // namespace platform::win32::user32
