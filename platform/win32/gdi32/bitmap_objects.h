// Bitmaps: device-dependent ones (CreateBitmap, CreateCompatibleBitmap) and DIB sections
// (CreateDIBSection, whose bits the program reads and writes in place), each an OBJ_BITMAP of the
// process's object table with its pixels in a PixelSurface.
//
// A colour bitmap is 32 bpp (a DIB section may be 24 bpp, top-down or bottom-up). A monochrome
// bitmap (1 bpp) keeps its pixels as 32 bpp black (0) and white (0x00FFFFFF) words, so that the
// blits read it as any other surface; GetBitmapBits and SetBitmapBits pack and unpack its bits. A
// bitmap is selected into at most one memory DC at a time (`selectedInto`).
#pragma once

#include <memory>
#include <vector>

#include "gdi_object_table.h"
#include "pixel_surface.h"

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *PDIBSECTION;

#define BI_RGB 0L
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

extern "C" {
// A bitmap of `planes` x `bitsPerPixel` (1, or 32; 24 kept as 32 bpp pixels) of word-aligned rows
// from `bits` (may be null: all black). Null for other depths or a size of 0.
HBITMAP WINAPI CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* bitmap);
// A bitmap like the one `dc` draws on: monochrome for a memory DC holding a monochrome bitmap,
// 32 bpp otherwise.
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, INT width, INT height);
// A DIB section of 32 bpp (BI_RGB, or BI_BITFIELDS with the masks of BI_RGB) or 24 bpp BI_RGB,
// bottom-up for a positive biHeight, top-down for a negative one; *bits gets its pixel memory
// (zero-filled). Sections on a file mapping (`section`) are not made: null.
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// The bitmap's pixels as rows of bmWidthBytes, top row first; the bytes copied.
LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
LONG WINAPI SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
}

namespace platform::win32::gdi32 {

struct BitmapObject : GdiObject {
  PixelSurface surface;
  WORD bitsPerPixel = 32;  // as GetObjectW tells: 1, 24 or 32
  bool monochrome = false;
  bool dibSection = false;
  bool bottomUp = false;         // a DIB section's row order in memory
  DWORD compression = BI_RGB;    // a DIB section's
  HDC selectedInto = nullptr;
  std::vector<BYTE> memory;      // where `surface` points

  // Bytes per row as GetObjectW's bmWidthBytes tells it.
  LONG WidthBytes() const;
};

// The bitmap of a handle; null when it is none. Its pixels are touched under the content lock.
std::shared_ptr<BitmapObject> FindBitmap(HGDIOBJ bitmap);
// The 1 x 1 monochrome bitmap every memory DC starts with (one for the process, never deleted).
HBITMAP DefaultMemoryBitmap();
// The BITMAP (any bitmap; size at least sizeof(BITMAP)) or DIBSECTION (a DIB section, size at
// least sizeof(DIBSECTION)) of a bitmap into `buffer`, the bytes written; with a null buffer the
// size it would take. GetObjectW's case for bitmaps.
INT BitmapObjectInfo(const BitmapObject& bitmap, INT size, LPVOID buffer);

// Bytes in a row of a DIB: whole DWORDs.
LONG DibStride(LONG width, WORD bitsPerPixel);
// Whether a bitmap or DIB of this size is made (no more than 16384 x 16384 pixels).
bool PixelCountAllowed(LONG width, LONG height);
// Whether the DIB's pixels are laid out as a PixelSurface's: 32 bpp BI_RGB (or BI_BITFIELDS with
// the masks of BI_RGB) or 24 bpp BI_RGB.
bool IsSurfaceFormat(const BITMAPINFO& info);

// Black or white for a pixel drawn on a monochrome bitmap: white when the colour is at least half
// bright.
DWORD MonochromeOf(DWORD argb);
constexpr DWORD kMonoBlack = 0x00000000;
constexpr DWORD kMonoWhite = 0x00FFFFFF;

}  // namespace platform::win32::gdi32
