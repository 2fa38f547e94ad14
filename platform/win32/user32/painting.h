// The painting protocol: update regions, WM_PAINT and the messages around it. The window station
// keeps each window's update region (window_station_paint.cpp has its rules: what invalidation
// reaches, what showing, sizing and moving leave to repaint, when a retrieval hands out WM_PAINT);
// the calls here change and read it, and run the painting messages in the window's own thread.
//
// InvalidateRect(rect, erase), InvalidateRgn: RedrawWindow(RDW_INVALIDATE | RDW_ERASE if erase);
// ValidateRect, ValidateRgn: RedrawWindow(RDW_VALIDATE). A null rectangle or region is the whole
// client area. A null window is every window: invalidated whole, erased and framed at once
// (RDW_ERASENOW) where they are the caller's.
//
// RedrawWindow(rect or region in client coordinates, flags) changes the update regions first,
// then, with RDW_ERASENOW or RDW_UPDATENOW, paints the affected windows before it returns,
// parents before children: WM_NCPAINT when the frame is owed, WM_ERASEBKGND (with a DC over the
// update region) when erasing is owed and, for RDW_UPDATENOW, WM_PAINT when the window owes one.
// Windows of another thread get only the WM_PAINT, sent to them; they erase in their BeginPaint.
// UpdateWindow is RedrawWindow(RDW_UPDATENOW | RDW_ALLCHILDREN): WM_PAINT at once, straight to
// the procedure, when the update region is not empty (or an internal paint is owed).
//
// BeginPaint, on the window's own thread:
//   WM_NCPAINT(1)             when the frame is owed;
//   the whole update region is validated (and an internal paint taken);
//   the caret hides (the caret's hook, SetPaintCaretHook);
//   WM_ERASEBKGND(hdc)        when erasing is owed; PAINTSTRUCT.fErase is TRUE when the
//                             procedure answered 0 (it did not erase);
//   PAINTSTRUCT.hdc           a client-area DC clipped to the update region within what shows;
//   PAINTSTRUCT.rcPaint       the update region's bounding box.
// EndPaint releases the DC and shows the caret again. A procedure that never validates keeps
// getting WM_PAINT.
#pragma once

#include "../gdi32/rect_region.h"
#include "paint_types.h"

extern "C" {
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL WINAPI InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
BOOL WINAPI ValidateRgn(HWND hwnd, HRGN region);
// The update region's bounding box (all zero when empty); nonzero when it is not empty. With
// `erase`, an owed WM_NCPAINT and WM_ERASEBKGND are sent first (the caller's own windows only).
BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// The update region into `region`; its kind, ERROR on failure.
INT WINAPI GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
BOOL WINAPI UpdateWindow(HWND hwnd);
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// Fills `rect` with `brush` (a brush or COLOR_x + 1); the fill is also recorded for the painting
// protocol's tests (gdi32::RecordedFills).
INT WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel border of `rect` in `brush` (a brush or COLOR_x + 1).
INT WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Inverts the colours of `rect`.
BOOL WINAPI InvertRect(HDC dc, const RECT* rect);
}

namespace platform::win32::user32 {

// What BeginPaint and EndPaint do with the caret of the window: the caret's module sets them.
struct PaintCaretHook {
  void (*hide)(HWND hwnd) = nullptr;
  void (*show)(HWND hwnd) = nullptr;
};
void SetPaintCaretHook(PaintCaretHook hook);

// What the window owes (USER_PAINT_STATE in `state`, its update region), taking what `take`
// names (USER_PAINT_TAKE); false (the last error set) on failure.
bool PaintStateOf(HWND hwnd, ULONG take, gdi32::RectRegion* update, ULONG* state);

}  // namespace platform::win32::user32
