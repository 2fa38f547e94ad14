#include "control_painting.h"

#include "../gdi32/blits.h"
#include "../gdi32/gdi_objects.h"
#include "../gdi32/shapes.h"
#include "../gdi32/stock_objects.h"
#include "dialog.h"
#include "painting.h"
#include "window.h"
#include "window_dc.h"
#include "window_geometry.h"
#include "window_messages.h"

namespace platform::win32::user32 {

HFONT ControlFont(HWND control) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HBRUSH ControlColors(HWND control, HDC dc, UINT ctlColorMessage) {
  HWND parent = GetParent(control);
  auto wParam = reinterpret_cast<WPARAM>(dc);
  auto lParam = reinterpret_cast<LPARAM>(control);
  HBRUSH brush = nullptr;
  if (parent != nullptr) brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, ctlColorMessage, wParam, lParam));
  if (brush == nullptr || GetObjectType(brush) != OBJ_BRUSH) {
    brush = reinterpret_cast<HBRUSH>(DefWindowProcW(parent != nullptr ? parent : control, ctlColorMessage, wParam, lParam));
  }
  return brush;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void FrameSolid(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

BOOL DrawOwnerItem(HWND control, HDC dc, UINT type, UINT action, UINT state, UINT item, ULONG_PTR data,
                   const RECT* rect) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return FALSE;
  DRAWITEMSTRUCT draw{};
  draw.CtlType = type;
  draw.CtlID = static_cast<UINT>(GetWindowLongPtrW(control, GWLP_ID));
  draw.itemID = item;
  draw.itemAction = action;
  draw.itemState = state;
  draw.hwndItem = control;
  draw.hDC = dc;
  if (rect != nullptr) draw.rcItem = *rect;
  else GetClientRect(control, &draw.rcItem);
  draw.itemData = data;
  return SendMessageW(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw)) != 0 ? TRUE : FALSE;
}

void PaintFieldBorder(HWND control, bool focused, HBRUSH background) {
  DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_EXSTYLE));
  bool clientEdge = (exStyle & WS_EX_CLIENTEDGE) != 0;
  if (!clientEdge && (GetWindowLongPtrW(control, GWL_STYLE) & WS_BORDER) == 0) return;
  HDC dc = GetWindowDC(control);
  RECT window{};
  GetWindowRect(control, &window);
  RECT outer{0, 0, window.right - window.left, window.bottom - window.top};
  COLORREF color = !IsWindowEnabled(control) ? theme::kFieldDisabledBorder
                   : focused                 ? theme::kFieldFocusBorder
                                             : theme::kFieldBorder;
  FrameSolid(dc, outer, color);
  if (clientEdge) {
    RECT inner{1, 1, outer.right - 1, outer.bottom - 1};
    FrameRect(dc, &inner, background);
  }
  ReleaseDC(control, dc);
}

namespace {

void PaintWithFont(HWND control, HDC dc, void (*paint)(HWND, HDC, RECT)) {
  RECT client{};
  GetClientRect(control, &client);
  INT saved = SaveDC(dc);
  SelectObject(dc, ControlFont(control));
  paint(control, dc, client);
  RestoreDC(dc, saved);
}

}  // namespace

bool PaintControlMessage(HWND control, UINT message, WPARAM wParam, void (*paint)(HWND, HDC, RECT)) {
  if (message == WM_PRINTCLIENT) {
    PaintWithFont(control, reinterpret_cast<HDC>(wParam), paint);
    return true;
  }
  if (message != WM_PAINT) return false;
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  if (dc != nullptr) PaintWithFont(control, dc, paint);
  EndPaint(control, &ps);
  return true;
}

void RepaintControl(HWND control) {
  if (!IsWindowVisible(control)) return;
  RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

}  // namespace platform::win32::user32

extern "C" BOOL WINAPI DrawFocusRect(HDC dc, const RECT* rect) {
  if (rect == nullptr) return FALSE;
  LONG left = rect->left, top = rect->top, right = rect->right - 1, bottom = rect->bottom - 1;
  if (right < left || bottom < top) return TRUE;
  // A dotted border: the border's pixels of the checkerboard that starts at the top-left corner,
  // each inverted once.
  auto dot = [dc, left, top](LONG x, LONG y) {
    if (((x - left + y - top) & 1) == 0) PatBlt(dc, x, y, 1, 1, DSTINVERT);
  };
  for (LONG x = left; x <= right; ++x) {
    dot(x, top);
    if (bottom != top) dot(x, bottom);
  }
  for (LONG y = top + 1; y < bottom; ++y) {
    dot(left, y);
    if (right != left) dot(right, y);
  }
  return TRUE;
}
