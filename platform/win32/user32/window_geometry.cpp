#include "window_geometry.h"

#include <algorithm>
#include <cstdint>

#include "../../base/winerror.h"
#include "call_failure.h"
#include "system_metrics.h"
#include "window_station_client.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace platform::win32::user32 {

FrameInsets FrameOf(DWORD style, DWORD exStyle) {
  LONG edge = 0;
  if ((style & WS_THICKFRAME) != 0) {
    edge = GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  } else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
    edge = GetSystemMetrics(SM_CXFIXEDFRAME);
  } else if ((style & WS_BORDER) != 0) {
    edge = GetSystemMetrics(SM_CXBORDER);
  }
  if ((exStyle & WS_EX_CLIENTEDGE) != 0) edge += GetSystemMetrics(SM_CXEDGE);
  if ((exStyle & WS_EX_STATICEDGE) != 0) edge += GetSystemMetrics(SM_CXBORDER);
  FrameInsets frame{edge, edge, edge, edge};
  if ((style & WS_CAPTION) == WS_CAPTION) {
    frame.top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) != 0 ? SM_CYSMCAPTION : SM_CYCAPTION);
  }
  return frame;
}

RECT RectAt(INT x, INT y, INT cx, INT cy) {
  auto edge = [](INT from, INT size) {
    int64_t far = static_cast<int64_t>(from) + std::max(size, 0);
    return static_cast<LONG>(std::min<int64_t>(far, INT32_MAX));
  };
  return RECT{x, y, edge(x, cx), edge(y, cy)};
}

RECT DefaultClientRect(const RECT& window, DWORD style, DWORD exStyle) {
  if ((style & WS_MINIMIZE) != 0) return RECT{window.left, window.top, window.left, window.top};
  FrameInsets frame = FrameOf(style, exStyle);
  RECT client{window.left + frame.left, window.top + frame.top, window.right - frame.right, window.bottom - frame.bottom};
  // A frame wider than the window leaves an empty client area, never a negative one.
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

}  // namespace platform::win32::user32

namespace {

// The screen position of `hwnd`'s client origin; the screen's own for a null window.
bool ScreenOriginOf(HWND hwnd, POINT* origin) {
  if (hwnd == nullptr) {
    *origin = POINT{0, 0};
    return true;
  }
  user32::WindowRects rects;
  if (!user32::RectsOf(hwnd, &rects)) return false;
  *origin = POINT{rects.origin.x + rects.client.left, rects.origin.y + rects.client.top};
  return true;
}

}  // namespace

extern "C" {

INT WINAPI GetSystemMetrics(INT index) {
  INT value = 0;
  // Only the monitors' and the work area's metrics need the station.
  if (user32::FixedSystemMetric(index, &value)) return value;
  NtUserGetSystemMetric(index, &value);
  return value;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (rect == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  user32::FrameInsets frame = user32::FrameOf(style, exStyle);
  rect->left -= frame.left;
  rect->top -= frame.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  rect->right += frame.right;
  rect->bottom += frame.bottom;
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  user32::WindowRects rects;
  if (!user32::RectsOf(hwnd, &rects)) return FALSE;
  *rect = rects.window;
  OffsetRect(rect, rects.origin.x, rects.origin.y);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  user32::WindowRecord record;
  if (user32::PublishedRecordOf(hwnd, &record)) {
    *rect = RECT{0, 0, user32::Width(record.client), user32::Height(record.client)};
    return TRUE;
  }
  USER_WINDOW_PLACE place{};
  if (!user32::PlaceOf(hwnd, &place)) return FALSE;
  *rect = RECT{0, 0, user32::Width(place.client), user32::Height(place.client)};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  if (point == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  POINT origin{};
  if (hwnd == nullptr) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!ScreenOriginOf(hwnd, &origin)) return FALSE;
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  if (point == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  POINT origin{};
  if (hwnd == nullptr) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!ScreenOriginOf(hwnd, &origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

INT WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  if (points == nullptr && count != 0) return FailWith(ERROR_INVALID_PARAMETER, 0);
  POINT fromOrigin{};
  POINT toOrigin{};
  if (!ScreenOriginOf(from, &fromOrigin) || !ScreenOriginOf(to, &toOrigin)) return 0;
  LONG dx = fromOrigin.x - toOrigin.x;
  LONG dy = fromOrigin.y - toOrigin.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}
}
