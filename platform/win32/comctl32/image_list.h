// Image lists: numbered images of one size, drawn by index. Each image is an IconImage
// (user32/icon_image.h): its colour pixels and, in a list made with ILC_MASK, a mask saying which
// pixels are transparent. A list of ILC_COLOR32 keeps the images' alpha and draws by it; lists of
// other depths keep colours as given (no reduction to 4, 8 or 16 bits) and drop alpha.
//
// Adding: ImageList_Add cuts a bitmap into images of the list's width (its mask bitmap likewise),
// ImageList_AddMasked makes the mask from a colour key (CLR_DEFAULT: the top-left pixel's; the
// key's pixels of the caller's 24 or 32 bpp bitmap are made black, as Windows does), ImageList_ReplaceIcon (index -1 appends)
// takes an icon resized to the list's size. In the list, masked pixels are transparent whatever
// their colour (they are kept black). ILC_COLOR32 lists without ILC_MASK take an icon's mask as
// alpha.
//
// Drawing (ILD_ styles): ILD_NORMAL draws over the list's background colour where it has one
// (CLR_NONE: transparent, as ILD_TRANSPARENT always is); ILD_MASK draws the mask alone (white
// where transparent); ILD_BLEND25 (ILD_FOCUS) and ILD_BLEND50 (ILD_SELECTED) mix the image's
// visible pixels with the blend colour (CLR_DEFAULT: COLOR_HIGHLIGHT; CLR_NONE: the destination,
// by drawing it partly transparent). ImageList_DrawEx's dx, dy (0: the whole image) draw that much
// of the image from its top-left corner.
#pragma once

#include "../gdi32/gdi_types.h"
#include "../user32/user32_types.h"

struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILC_PALETTE 0x00000800
#define ILC_MIRROR 0x00002000
#define ILC_PERITEMMIRROR 0x00008000

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_BLEND25 0x00000002
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND50 0x00000004
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020
#define ILD_ROP 0x00000040
#define ILD_OVERLAYMASK 0x00000F00
#define ILD_PRESERVEALPHA 0x00001000
#define ILD_SCALE 0x00002000
#define ILD_DPISCALE 0x00004000
#define ILD_ASYNC 0x00008000
#define INDEXTOOVERLAYMASK(i) ((i) << 8)

#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u
#define CLR_HILIGHT CLR_DEFAULT

extern "C" {
// `initial` and `grow` are hints only. Null for a size of 0 or less.
HIMAGELIST WINAPI ImageList_Create(INT cx, INT cy, UINT flags, INT initial, INT grow);
BOOL WINAPI ImageList_Destroy(HIMAGELIST list);
INT WINAPI ImageList_GetImageCount(HIMAGELIST list);
// Grows the list with blank (transparent) images or cuts it to `count`.
BOOL WINAPI ImageList_SetImageCount(HIMAGELIST list, UINT count);
// The index of the first image added, -1 on failure.
INT WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
INT WINAPI ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
// Replaces image `index` (-1: appends); the index, -1 on failure.
INT WINAPI ImageList_ReplaceIcon(HIMAGELIST list, INT index, HICON icon);
BOOL WINAPI ImageList_Replace(HIMAGELIST list, INT index, HBITMAP image, HBITMAP mask);
// Removes image `index` (-1: all of them).
BOOL WINAPI ImageList_Remove(HIMAGELIST list, INT index);
BOOL WINAPI ImageList_Draw(HIMAGELIST list, INT index, HDC dc, INT x, INT y, UINT style);
BOOL WINAPI ImageList_DrawEx(HIMAGELIST list, INT index, HDC dc, INT x, INT y, INT dx, INT dy, COLORREF background,
                      COLORREF foreground, UINT style);
BOOL WINAPI ImageList_GetIconSize(HIMAGELIST list, INT* cx, INT* cy);
// A new image size; the list's images are removed.
BOOL WINAPI ImageList_SetIconSize(HIMAGELIST list, INT cx, INT cy);
// The previous background colour (CLR_NONE at first).
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST list);
// A new icon of image `index` (the caller destroys it); null on failure.
HICON WINAPI ImageList_GetIcon(HIMAGELIST list, INT index, UINT flags);
}

namespace platform::win32::comctl32 {

// Makes a list the system's own (the shell's system image lists): it lasts as long as the
// process, and ImageList_Destroy refuses it (FALSE, ERROR_ACCESS_DENIED), as a program must not
// destroy what it was lent. False when `list` is no image list.
bool MakeImageListPermanent(HIMAGELIST list);

}  // namespace platform::win32::comctl32

#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
#define ImageList_RemoveAll(list) ImageList_Remove(list, -1)
#define ImageList_ExtractIcon(instance, list, index) ImageList_GetIcon(list, index, 0)
