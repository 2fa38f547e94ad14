#include "default_painting.h"

#include <vector>

#include "../gdi32/device_context.h"
#include "painting.h"
#include "system_colors.h"
#include "window.h"
#include "window_messages.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

HDC DcOf(WPARAM wParam) { return reinterpret_cast<HDC>(wParam); }

LRESULT Paint(HWND hwnd) {
  PAINTSTRUCT paint{};
  if (BeginPaint(hwnd, &paint) != nullptr) EndPaint(hwnd, &paint);
  return 0;
}

LRESULT EraseBackground(HWND hwnd, HDC dc) {
  USER_WINDOW_INFO info{};
  if (!QueryWindow(hwnd, &info) || info.classBackground == nullptr) return 0;
  RECT client{};
  GetClientRect(hwnd, &client);
  return FillRect(dc, &client, info.classBackground) != 0 ? 1 : 0;
}

LRESULT ControlColor(UINT message, HDC dc) {
  switch (message) {
    case WM_CTLCOLORSCROLLBAR:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default:
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_3DFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
  }
}

// Where a rectangle of the window's parent's client coordinates starts in the DC of a print:
// the window's top-left corner with PRF_NONCLIENT, its client area's without.
POINT PrintOrigin(HWND hwnd, LPARAM flags) {
  USER_WINDOW_PLACE place{};
  if (!PlaceOf(hwnd, &place)) return POINT{0, 0};
  const RECT& at = (flags & PRF_NONCLIENT) != 0 ? place.window : place.client;
  return POINT{at.left, at.top};
}

LRESULT Print(HWND hwnd, HDC dc, LPARAM flags) {
  if ((flags & PRF_CHECKVISIBLE) != 0 && !IsWindowVisible(hwnd)) return 0;
  USER_WINDOW_PLACE place{};
  if (!PlaceOf(hwnd, &place)) return 0;
  // The client area's offset in the DC: where it lies in the window with PRF_NONCLIENT.
  POINT client{0, 0};
  if ((flags & PRF_NONCLIENT) != 0) client = POINT{place.client.left - place.window.left, place.client.top - place.window.top};
  INT saved = SaveDC(dc);
  OffsetViewportOrgEx(dc, client.x, client.y, nullptr);
  if ((flags & PRF_ERASEBKGND) != 0) SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  if ((flags & PRF_CLIENT) != 0) SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), flags);
  if ((flags & PRF_CHILDREN) != 0) {
    std::vector<HWND> children = ListWindows(UserListChildren, hwnd);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (!IsWindowVisible(*it)) continue;
      POINT at = PrintOrigin(*it, flags);
      INT inner = SaveDC(dc);
      OffsetViewportOrgEx(dc, at.x, at.y, nullptr);
      SendMessageW(*it, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags);
      RestoreDC(dc, inner);
    }
  }
  RestoreDC(dc, saved);
  return 0;
}

}  // namespace

bool DefaultPaintingMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
  switch (message) {
    case WM_PAINT:
      *answer = Paint(hwnd);
      return true;
    case WM_ERASEBKGND:
      *answer = EraseBackground(hwnd, DcOf(wParam));
      return true;
    case WM_NCPAINT:
    case WM_PRINTCLIENT:
      *answer = 0;
      return true;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      *answer = ControlColor(message, DcOf(wParam));
      return true;
    case WM_PRINT:
      *answer = Print(hwnd, DcOf(wParam), lParam);
      return true;
    default:
      return false;
  }
}

}  // namespace platform::win32::user32
