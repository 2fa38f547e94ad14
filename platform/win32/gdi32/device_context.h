// Device contexts, as handles of the process's object table: what a DC is for, not yet what it
// draws. Each DC knows its window (null: the whole screen), where its coordinate origin is (the
// window's client area, the window's top-left corner, or the screen's), and what it may draw on:
//   - the visible region the window manager gave it, in device coordinates (a DC of BeginPaint:
//     the update region within the visible region; WS_CLIPCHILDREN and WS_CLIPSIBLINGS already
//     applied by the window manager);
//   - the program's own clip region (SelectClipRgn, IntersectClipRect, ExcludeClipRect), none
//     at first.
// What the DC may draw on is the visible region within the clip region. Logical coordinates are
// device coordinates less the viewport origin (no mapping modes yet).
//
// The drawing work extends this file pair: pixels behind each DC, and the drawing calls. Until
// then FillRect is recorded (RecordedFills) so that the painting protocol can be tested.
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
INT GetClipBox(HDC dc, LPRECT box);
// A copy of the region `region` (null: no clip region) becomes the DC's clip region.
INT SelectClipRgn(HDC dc, HRGN region);
// 1 with the clip region copied into `region`, 0 when the DC has none, -1 on failure.
INT GetClipRgn(HDC dc, HRGN region);
INT IntersectClipRect(HDC dc, INT left, INT top, INT right, INT bottom);
INT ExcludeClipRect(HDC dc, INT left, INT top, INT right, INT bottom);
// The DC's state (clip region, viewport origin, colours, selected objects) onto its stack; the
// new depth, 0 on failure. RestoreDC takes a depth (> 0) or a count back (< 0).
INT SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, INT saved);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
BOOL SetViewportOrgEx(HDC dc, INT x, INT y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
BOOL OffsetViewportOrgEx(HDC dc, INT dx, INT dy, LPPOINT previous);
// A brush, pen or font into the DC (the one it had comes back); a region becomes its clip region
// (the region kind comes back).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
}

namespace platform::win32::gdi32 {

enum class DcOrigin { Client, Window, Screen };

// The state SaveDC keeps.
struct DcState {
  std::optional<RectRegion> clip;
  POINT viewportOrigin{0, 0};
  COLORREF textColor = 0;
  COLORREF backgroundColor = 0xFFFFFF;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  // Text drawing (text_output.h, text_metrics.h).
  INT backgroundMode = 2;  // OPAQUE
  UINT textAlign = 0;      // TA_LEFT | TA_TOP | TA_NOUPDATECP
  INT characterExtra = 0;
};

struct DeviceContext : GdiObject {
  HWND window = nullptr;
  DcOrigin origin = DcOrigin::Client;
  RectRegion visible;
  DcState state;
  std::vector<DcState> saved;

  // What the DC may draw on, in device coordinates.
  RectRegion Drawable() const;
};

// How a window DC finds the pixels it draws on: the window manager registers the lookup of a
// window's surface (a null window: the screen). Until one is registered window DCs draw nowhere.
using WindowSurfaceProvider = bool (*)(HWND window, DcOrigin origin, SurfaceView* view);
void SetWindowSurfaceProvider(WindowSurfaceProvider provider);

// What the DC draws on and where its device coordinates land there; false when it draws nowhere.
bool SurfaceOfDC(const DeviceContext& dc, SurfaceView* view);

// Runs `work` on the DC under the table's content lock (what every call that reads or changes a
// DC's state, or draws through it, holds); `failure` with ERROR_INVALID_HANDLE when `dc` is no DC.
template <class Result, class Work>
Result WithDeviceContext(HDC dc, Result failure, Work work) {
  std::shared_ptr<DeviceContext> object = GdiObjectTable::OfProcess().Find<DeviceContext>(dc, OBJ_DC);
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
