#include "mouse_input.h"

#include <cstdlib>

#include "../../base/winerror.h"
#include "call_failure.h"
#include "cursors.h"
#include "input_calls.h"
#include "window.h"
#include "window_messages.h"
#include "window_station_client.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace {

RECT Offset(RECT r, POINT by) { return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}
LPARAM ParamOf(LONG x, LONG y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

bool IsPress(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
         message == WM_XBUTTONDOWN;
}

// The window's frame rectangles on the screen.
struct ScreenPlace {
  RECT window{};
  RECT client{};
};

bool ScreenPlaceOf(HWND hwnd, ScreenPlace* place) {
  USER_WINDOW_PLACE p{};
  if (NtUserGetWindowPlace(hwnd, &p) != ERROR_SUCCESS) return false;
  place->window = Offset(p.window, p.origin);
  place->client = Offset(p.client, p.origin);
  return true;
}

LRESULT ThickFrameHit(const RECT& w, POINT p, LONG band) {
  bool left = p.x < w.left + band;
  bool right = p.x >= w.right - band;
  bool top = p.y < w.top + band;
  bool bottom = p.y >= w.bottom - band;
  if (!left && !right && !top && !bottom) return HTNOWHERE;
  LONG corner = GetSystemMetrics(SM_CXSIZE);
  bool nearLeft = p.x < w.left + corner;
  bool nearRight = p.x >= w.right - corner;
  bool nearTop = p.y < w.top + corner;
  bool nearBottom = p.y >= w.bottom - corner;
  if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
  if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
  if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
  if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
  return top ? HTTOP : bottom ? HTBOTTOM : left ? HTLEFT : HTRIGHT;
}

LRESULT CaptionHit(const RECT& w, POINT p, LONG band, DWORD style, DWORD exStyle) {
  bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
  LONG size = GetSystemMetrics(SM_CXSIZE);
  LONG right = w.right - band;
  if ((style & WS_SYSMENU) != 0) {
    if (p.x >= right - size) return HTCLOSE;
    right -= size;
    if (!tool && (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0) {
      if (p.x >= right - size) return HTMAXBUTTON;
      right -= size;
      if (p.x >= right - size) return HTMINBUTTON;
    }
    if (!tool && p.x < w.left + band + size) return HTSYSMENU;
  }
  return HTCAPTION;
}

// The outer frame's width: the sizing frame, the dialog frame or the border.
LONG OuterBand(DWORD style, DWORD exStyle) {
  if ((style & WS_THICKFRAME) != 0) return GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) return GetSystemMetrics(SM_CXFIXEDFRAME);
  if ((style & WS_BORDER) != 0) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// The window a press or move is for after WM_NCHITTEST, and its hit-test code.
LRESULT HitTest(HWND* hwnd, POINT p) {
  for (;;) {
    LRESULT hit = SendMessageW(*hwnd, WM_NCHITTEST, 0, ParamOf(p.x, p.y));
    if (hit != HTTRANSPARENT) return hit;
    USER_POINT_QUERY query{p, nullptr, *hwnd, UserPointSameThread};
    HWND below = nullptr;
    if (NtUserWindowFromPoint(&query, &below) != ERROR_SUCCESS || below == nullptr) return HTNOWHERE;
    *hwnd = below;
  }
}

// A press in an inactive window: WM_MOUSEACTIVATE and what it answers; true when the press is eaten.
bool ActivateByClick(HWND hwnd, LRESULT hit, UINT message) {
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (top == nullptr || (top == GetActiveWindow() && top == GetForegroundWindow())) return false;
  LRESULT answer = SendMessageW(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
  if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && user32::IsOwnThread(top) && IsWindowEnabled(top)) {
    user32::ActivateOnThread(top, WA_CLICKACTIVE);
  }
  return answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
}

// The calling thread's last press, for double clicks.
struct LastPress {
  bool valid = false;
  HWND hwnd = nullptr;
  UINT message = 0;
  DWORD time = 0;
  POINT point{};
};
thread_local LastPress t_lastPress;

bool IsDoubleClick(HWND hwnd, UINT message, bool clientArea, POINT p, DWORD time, bool remove) {
  USER_WINDOW_INFO info{};
  bool allowed = !clientArea || (user32::QueryWindow(hwnd, &info) && (info.classStyle & CS_DBLCLKS) != 0);
  const LastPress& last = t_lastPress;
  bool twice = allowed && last.valid && last.hwnd == hwnd && last.message == message &&
               time - last.time <= GetDoubleClickTime() &&
               std::abs(p.x - last.point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(p.y - last.point.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  if (remove) t_lastPress = twice ? LastPress{} : LastPress{true, hwnd, message, time, p};
  return twice;
}

}  // namespace

namespace platform::win32::user32 {

bool FinishMouseMessage(const USER_INPUT_MESSAGE& input, bool remove, MSG* out) {
  *out = MSG{};
  out->time = input.time;
  out->pt = input.point;
  if (input.message == WM_MOUSEWHEEL || input.message == WM_MOUSEHWHEEL) {
    out->hwnd = input.hwnd;
    out->message = input.message;
    out->wParam = input.wParam;
    out->lParam = ParamOf(input.point.x, input.point.y);
    return true;
  }
  HWND hwnd = input.hwnd;
  bool captured = (input.flags & UserInputCaptured) != 0;
  LRESULT hit = captured ? HTCLIENT : (input.flags & UserInputDisabledWindow) != 0 ? HTERROR : HitTest(&hwnd, input.point);
  bool press = IsPress(input.message);
  bool eaten = !captured && press && remove && hit != HTERROR && ActivateByClick(hwnd, hit, input.message);
  if (!captured && (press || input.message == WM_MOUSEMOVE) && IsWindow(hwnd)) {
    SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                 MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(input.message)));
  }
  if (eaten || hit == HTERROR || !IsWindow(hwnd)) return false;
  bool clientArea = hit == HTCLIENT;
  UINT message = clientArea ? input.message : input.message - WM_MOUSEFIRST + WM_NCMOUSEMOVE;
  // The two X buttons share their messages; a press of the other one is no double click.
  WORD xbutton = HIWORD(input.wParam);
  UINT pressKey = input.message == WM_XBUTTONDOWN ? MAKELONG(input.message, xbutton) : input.message;
  if (press && IsDoubleClick(hwnd, pressKey, clientArea, input.point, input.time, remove)) message += 2;
  out->hwnd = hwnd;
  out->message = message;
  if (clientArea) {
    POINT client = input.point;
    ScreenToClient(hwnd, &client);
    out->wParam = input.wParam;
    out->lParam = ParamOf(client.x, client.y);
  } else {
    bool xMessage = input.message >= WM_XBUTTONDOWN && input.message <= WM_XBUTTONDBLCLK;
    out->wParam = xMessage ? MAKEWPARAM(static_cast<WORD>(hit), xbutton) : static_cast<WPARAM>(hit);
    out->lParam = ParamOf(input.point.x, input.point.y);
  }
  return true;
}

LRESULT DefaultNcHitTest(HWND hwnd, LPARAM lParam) {
  POINT p = PointOf(lParam);
  USER_WINDOW_INFO info{};
  ScreenPlace place;
  if (!QueryWindow(hwnd, &info) || !ScreenPlaceOf(hwnd, &place)) return HTNOWHERE;
  if (!Inside(place.window, p)) return HTNOWHERE;
  if (Inside(place.client, p)) return HTCLIENT;
  if ((info.style & WS_MINIMIZE) != 0) return HTCAPTION;
  LONG band = OuterBand(info.style, info.exStyle);
  if ((info.style & WS_THICKFRAME) != 0) {
    LRESULT edge = ThickFrameHit(place.window, p, band);
    if (edge != HTNOWHERE) return edge;
  } else if (band > 0 && !Inside(RECT{place.window.left + band, place.window.top + band, place.window.right - band,
                                      place.window.bottom - band},
                                 p)) {
    return HTBORDER;
  }
  if ((info.style & WS_CAPTION) == WS_CAPTION) {
    LONG top = place.window.top + band;
    LONG height = GetSystemMetrics((info.exStyle & WS_EX_TOOLWINDOW) != 0 ? SM_CYSMCAPTION : SM_CYCAPTION);
    if (p.y >= top && p.y < top + height) return CaptionHit(place.window, p, band, info.style, info.exStyle);
  }
  const RECT& c = place.client;
  if ((info.style & WS_VSCROLL) != 0 && p.x >= c.right && p.x < c.right + GetSystemMetrics(SM_CXVSCROLL) &&
      p.y >= c.top && p.y < c.bottom) {
    return HTVSCROLL;
  }
  if ((info.style & WS_HSCROLL) != 0 && p.y >= c.bottom && p.y < c.bottom + GetSystemMetrics(SM_CYHSCROLL) &&
      p.x >= c.left && p.x < c.right) {
    return HTHSCROLL;
  }
  return HTBORDER;
}

LRESULT DefaultSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  USER_WINDOW_INFO info{};
  if (!QueryWindow(hwnd, &info)) return FALSE;
  if (info.parent != nullptr && SendMessageW(info.parent, WM_SETCURSOR, wParam, lParam) != 0) return TRUE;
  auto hit = static_cast<SHORT>(LOWORD(lParam));
  switch (hit) {
    case HTCLIENT:
      if (info.classCursor == nullptr) return FALSE;
      SetCursor(info.classCursor);
      return TRUE;
    case HTLEFT:
    case HTRIGHT:
      SetCursor(SystemCursor(IDC_SIZEWE));
      return TRUE;
    case HTTOP:
    case HTBOTTOM:
      SetCursor(SystemCursor(IDC_SIZENS));
      return TRUE;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      SetCursor(SystemCursor(IDC_SIZENWSE));
      return TRUE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      SetCursor(SystemCursor(IDC_SIZENESW));
      return TRUE;
    case HTERROR:
      return FALSE;
    default:
      SetCursor(SystemCursor(IDC_ARROW));
      return FALSE;
  }
}

LRESULT DefaultMouseActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  USER_WINDOW_INFO info{};
  if (QueryWindow(hwnd, &info) && info.parent != nullptr) {
    LRESULT parent = SendMessageW(info.parent, WM_MOUSEACTIVATE, wParam, lParam);
    if (parent != 0) return parent;
  }
  return MA_ACTIVATE;
}

}  // namespace platform::win32::user32

extern "C" {

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FailWith(ERROR_NOACCESS, FALSE);
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  if (NtUserCursor(UserCursorGetPosition, &in, &out) != ERROR_SUCCESS) return FALSE;
  *point = out.point;
  return TRUE;
}

// One monitor at 96 DPI: physical and logical positions are the same.
BOOL WINAPI GetPhysicalCursorPos(LPPOINT point) { return GetCursorPos(point); }

BOOL WINAPI SetCursorPos(INT x, INT y) {
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  in.point = POINT{x, y};
  return NtUserCursor(UserCursorSetPosition, &in, &out) == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL WINAPI ClipCursor(const RECT* rect) {
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  if (rect != nullptr) {
    in.rect = *rect;
    in.flags = 1;
  }
  NTSTATUS error = NtUserCursor(UserCursorSetClip, &in, &out);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

BOOL WINAPI GetClipCursor(LPRECT rect) {
  if (rect == nullptr) return FailWith(ERROR_NOACCESS, FALSE);
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  if (NtUserCursor(UserCursorGetClip, &in, &out) != ERROR_SUCCESS) return FALSE;
  *rect = out.rect;
  return TRUE;
}

HWND WINAPI SetCapture(HWND hwnd) {
  HWND previous = nullptr;
  NTSTATUS error = NtUserCapture(1, hwnd, &previous);
  if (error != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(error), static_cast<HWND>(nullptr));
  if (previous != nullptr && previous != hwnd) {
    SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  }
  return previous;
}

BOOL WINAPI ReleaseCapture() {
  HWND previous = nullptr;
  if (NtUserCapture(1, nullptr, &previous) != ERROR_SUCCESS) return FALSE;
  if (previous != nullptr) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture() {
  HWND capture = nullptr;
  NtUserCapture(0, nullptr, &capture);
  return capture;
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  TRACKMOUSEEVENT out{};
  NTSTATUS error = NtUserTrackMouse(track, &out);
  if (error != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(error), FALSE);
  if ((track->dwFlags & TME_QUERY) != 0) *track = out;
  return TRUE;
}

HWND WINAPI WindowFromPoint(POINT point) {
  USER_POINT_QUERY query{point, nullptr, nullptr, 0};
  HWND found = nullptr;
  NtUserWindowFromPoint(&query, &found);
  return found;
}

HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  USER_POINT_QUERY query{point, parent, nullptr, (flags & (CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT)) |
                                                     UserPointChildOnly};
  HWND found = nullptr;
  NTSTATUS error = NtUserWindowFromPoint(&query, &found);
  return error == ERROR_SUCCESS ? found : FailWith(static_cast<DWORD>(error), static_cast<HWND>(nullptr));
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }

UINT WINAPI GetDoubleClickTime() {
  ULONG ms = 500;
  NtUserInputSetting(UserSettingDoubleClickTime, 0, 0, &ms);
  return ms;
}

BOOL WINAPI SetDoubleClickTime(UINT ms) {
  ULONG current = 0;
  return NtUserInputSetting(UserSettingDoubleClickTime, 1, ms == 0 ? 500 : ms, &current) == ERROR_SUCCESS ? TRUE : FALSE;
}
}
