// Device contexts, as handles of the process's object table. A window DC knows its window (null:
// the whole screen) and where its coordinate origin is (the window's client area, the window's
// top-left corner, or the screen's); a memory DC (CreateCompatibleDC) draws on the bitmap selected
// into it (at first a 1 x 1 monochrome one). Each DC knows what it may draw on:
//   - the visible region the window manager gave it, in device coordinates (a DC of BeginPaint:
//     the update region within the visible region; WS_CLIPCHILDREN and WS_CLIPSIBLINGS already
//     applied by the window manager);
//   - the program's own clip region (SelectClipRgn, IntersectClipRect, ExcludeClipRect), none
//     at first.
// What the DC may draw on is the visible region within the clip region (a memory DC's visible
// region is its bitmap). A logical point is mapped to device coordinates by LogicalToDevice: less
// the window origin, plus the viewport origin (MM_TEXT, the only mapping mode).
//
// Drawing: every drawing call finds the DC's pixels through SurfaceOfDC and draws only within
// dc.Drawable(), holding the object table's content lock (GdiObjectTable::ContentLock) for the
// length of the call; that one lock is the rule for every DC, so no per-DC lock exists. Colours a
// GDI call draws carry alpha 0 on a 32 bpp surface (as GDI leaves them); copies keep the source's
// alpha. FillRect is also recorded (RecordedFills) for the painting protocol's tests.
#pragma once

#include <optional>
#include <vector>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "gdi_object_table.h"
#include "pixel_surface.h"
#include "rect_region.h"

extern "C" {
// The box of what the DC may draw on, in logical coordinates, and its region kind.
INT WINAPI GetClipBox(HDC dc, LPRECT box);
// A copy of the region `region` (null: no clip region) becomes the DC's clip region.
INT WINAPI SelectClipRgn(HDC dc, HRGN region);
// 1 with the clip region copied into `region`, 0 when the DC has none, -1 on failure.
INT WINAPI GetClipRgn(HDC dc, HRGN region);
INT WINAPI IntersectClipRect(HDC dc, INT left, INT top, INT right, INT bottom);
INT WINAPI ExcludeClipRect(HDC dc, INT left, INT top, INT right, INT bottom);
// The DC's state (clip region, viewport origin, colours, selected objects) onto its stack; the
// new depth, 0 on failure. RestoreDC takes a depth (> 0) or a count back (< 0).
INT WINAPI SaveDC(HDC dc);
BOOL WINAPI RestoreDC(HDC dc, INT saved);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC dc);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC dc);
BOOL WINAPI SetViewportOrgEx(HDC dc, INT x, INT y, LPPOINT previous);
BOOL WINAPI GetViewportOrgEx(HDC dc, LPPOINT origin);
BOOL WINAPI OffsetViewportOrgEx(HDC dc, INT dx, INT dy, LPPOINT previous);
BOOL WINAPI SetWindowOrgEx(HDC dc, INT x, INT y, LPPOINT previous);
BOOL WINAPI GetWindowOrgEx(HDC dc, LPPOINT origin);
BOOL WINAPI OffsetWindowOrgEx(HDC dc, INT dx, INT dy, LPPOINT previous);
// A brush, pen, font or (into a memory DC) bitmap into the DC: the one it had comes back; null
// when the bitmap is selected into another DC already. A region becomes its clip region (the
// region kind comes back).
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// The DC's selected object of an OBJ_ kind (OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_PAL).
HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT kind);

// A memory DC compatible with `dc` (any DC or null: the screen), its bitmap a 1 x 1 monochrome.
HDC WINAPI CreateCompatibleDC(HDC dc);
// Deletes a memory DC, leaving its selected objects free; FALSE for any other handle.
BOOL WINAPI DeleteDC(HDC dc);

// The mix of pens and brush fills with the destination (R2_ codes); the previous mode, 0 on failure.
INT WINAPI SetROP2(HDC dc, INT mode);
INT WINAPI GetROP2(HDC dc);
// Where patterns (hatch and pattern brushes) start, in device coordinates.
BOOL WINAPI SetBrushOrgEx(HDC dc, INT x, INT y, LPPOINT previous);
BOOL WINAPI GetBrushOrgEx(HDC dc, LPPOINT origin);
// How StretchBlt shrinks and grows: BLACKONWHITE (the default), WHITEONBLACK, COLORONCOLOR,
// HALFTONE (an average of the source pixels each destination pixel covers).
INT WINAPI SetStretchBltMode(HDC dc, INT mode);
INT WINAPI GetStretchBltMode(HDC dc);
// ALTERNATE (the default) or WINDING, for Polygon.
INT WINAPI SetPolyFillMode(HDC dc, INT mode);
INT WINAPI GetPolyFillMode(HDC dc);
// Drawing through a DC is done when its call returns, so there is never a batch to flush: TRUE.
BOOL WINAPI GdiFlush();
// BITSPIXEL, PLANES, HORZRES, VERTRES, LOGPIXELSX, LOGPIXELSY, RASTERCAPS, NUMCOLORS, TECHNOLOGY.
INT WINAPI GetDeviceCaps(HDC dc, INT index);
}

#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

#define ALTERNATE 1
#define WINDING 2

#define TECHNOLOGY 2
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x80
#define RC_DIBTODEV 0x200
#define RC_STRETCHBLT 0x800
#define RC_STRETCHDIB 0x2000

namespace platform::win32::gdi32 {

enum class DcOrigin { Client, Window, Screen };

// The state SaveDC keeps (the clip region in device coordinates).
struct DcState {
  std::optional<RectRegion> clip;
  POINT viewportOrigin{0, 0};
  POINT windowOrigin{0, 0};
  COLORREF textColor = 0;
  COLORREF backgroundColor = 0xFFFFFF;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;  // a memory DC's; null for window DCs
  POINT brushOrigin{0, 0};   // device coordinates
  POINT position{0, 0};      // MoveToEx's current position, logical coordinates
  INT rop2 = R2_COPYPEN;
  INT stretchMode = BLACKONWHITE;
  INT polyFillMode = ALTERNATE;
  // Text drawing (text_output.h, text_metrics.h).
  INT backgroundMode = 2;  // OPAQUE
  UINT textAlign = 0;      // TA_LEFT | TA_TOP | TA_NOUPDATECP
  INT characterExtra = 0;
};

struct DeviceContext : GdiObject {
  HWND window = nullptr;
  DcOrigin origin = DcOrigin::Client;
  bool memory = false;  // CreateCompatibleDC's: draws on state.bitmap
  RectRegion visible;   // a memory DC's: its bitmap's rectangle
  DcState state;
  std::vector<DcState> saved;

  // What the DC may draw on, in device coordinates.
  RectRegion Drawable() const;
};

// A logical point of the DC in device coordinates.
POINT LogicalToDevice(const DeviceContext& dc, POINT logical);
// A rectangle of logical coordinates in device coordinates, its corners put in order.
RECT LogicalRectToDevice(const DeviceContext& dc, const RECT& logical);

// The DC (window or memory) of a handle; null when `dc` is no DC. Its contents are read and
// changed only under the content lock.
std::shared_ptr<DeviceContext> FindDC(HDC dc);
// Whether any DC has the object selected (or saved by SaveDC); DeleteObject refuses those. Called
// under the content lock.
bool IsSelectedInAnyDC(HGDIOBJ object);

// How a window DC finds the pixels it draws on: the window manager registers the lookup of a
// window's surface (a null window: the screen). Until one is registered window DCs draw nowhere.
using WindowSurfaceProvider = bool (*)(HWND window, DcOrigin origin, SurfaceView* view);
void SetWindowSurfaceProvider(WindowSurfaceProvider provider);

// What the DC draws on and where its device coordinates land there (a memory DC: its selected
// bitmap, at offset 0); false when it draws nowhere.
bool SurfaceOfDC(const DeviceContext& dc, SurfaceView* view);
// Whether the DC draws on a monochrome bitmap (each pixel black or white).
bool IsMonochromeDC(const DeviceContext& dc);

// Runs `work` on the DC under the table's content lock (what every call that reads or changes a
// DC's state, or draws through it, holds); `failure` with ERROR_INVALID_HANDLE when `dc` is no DC.
template <class Result, class Work>
Result WithDeviceContext(HDC dc, Result failure, Work work) {
  std::shared_ptr<DeviceContext> object = FindDC(dc);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failure;
  }
  std::lock_guard<std::mutex> guard(GdiObjectTable::OfProcess().ContentLock());
  return work(*object);
}

// A DC for a window of the calling process (user32's GetDC, GetWindowDC, BeginPaint).
HDC NewWindowDC(HWND window, DcOrigin origin, const RectRegion& visible);
// Takes the DC out of the table; false when `dc` is no DC.
bool DeleteWindowDC(HDC dc);
// The DC's window and origin; false when `dc` is no DC.
bool WindowOfDC(HDC dc, HWND* window, DcOrigin* origin);

// A fill a DC would have painted: its window and origin, the rectangle in device coordinates as
// clipped to what the DC may draw on (empty when nothing of it could be painted), the brush.
struct FillRecord {
  HWND window = nullptr;
  DcOrigin origin = DcOrigin::Client;
  RECT rect{};
  HBRUSH brush = nullptr;
};
// Records a fill of `rect` (logical coordinates) with `brush`; false when `dc` is no DC.
bool RecordFill(HDC dc, const RECT& rect, HBRUSH brush);
// The fills recorded since the last call, oldest first.
std::vector<FillRecord> TakeRecordedFills();

}  // namespace platform::win32::gdi32
