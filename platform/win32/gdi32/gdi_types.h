// The handle types, constants and colours of gdi32, with their Windows values. Every GDI object
// of a process (stock objects, regions, device contexts, and the pens, brushes, fonts and bitmaps
// to come) is a handle of the one table in gdi_object_table.h.
#pragma once

#include "../../base/windows_types.h"
#include "../user32/user32_types.h"

typedef void* HGDIOBJ;
struct HDC__;
struct HRGN__;
struct HPEN__;
struct HFONT__;
struct HBITMAP__;
struct HPALETTE__;
typedef HDC__* HDC;
typedef HRGN__* HRGN;
typedef HPEN__* HPEN;
typedef HFONT__* HFONT;
typedef HBITMAP__* HBITMAP;
typedef HPALETTE__* HPALETTE;

typedef DWORD COLORREF;
#define RGB(r, g, b)                                                                                       \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// GetObjectType kinds.
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;

// What a region operation leaves (CombineRgn, OffsetRgn, GetRgnBox, GetClipBox ...).
constexpr INT ERROR = 0;
constexpr INT NULLREGION = 1;
constexpr INT SIMPLEREGION = 2;
constexpr INT COMPLEXREGION = 3;
constexpr INT RGN_ERROR = ERROR;

// CombineRgn modes.
constexpr INT RGN_AND = 1;
constexpr INT RGN_OR = 2;
constexpr INT RGN_XOR = 3;
constexpr INT RGN_DIFF = 4;
constexpr INT RGN_COPY = 5;

// How a source is blended over a destination (AlphaBlend, UpdateLayeredWindow).
typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;
constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;
