#include "window_position.h"

#include <algorithm>

#include "../../base/winerror.h"
#include "../kernel32/processes.h"
#include "../kernel32/thread_identity.h"
#include "call_failure.h"
#include "hooks.h"
#include "window.h"
#include "window_activation.h"
#include "window_geometry.h"
#include "window_request.h"
#include "window_station_client.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace platform::win32::user32 {
namespace {

constexpr UINT kKnownFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE |
                             SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_NOCOPYBITS |
                             SWP_NOOWNERZORDER | SWP_NOSENDCHANGING | SWP_DEFERERASE | SWP_ASYNCWINDOWPOS;
// What the system adds on its own way through a state change.
constexpr UINT kStateFlags = SWP_STATECHANGED;
constexpr LONG kMinimizedPosition = -32000;

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, const void* lParam) {
  return CallProcedure(hwnd, message, wParam, reinterpret_cast<LPARAM>(lParam));
}

bool Facts(HWND hwnd, USER_WINDOW_INFO* info, USER_WINDOW_PLACE* place) {
  if (!QueryWindow(hwnd, info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, false);
  return PlaceOf(hwnd, place);
}

bool IsSpecialInsertAfter(HWND after) {
  return after == HWND_TOP || after == HWND_BOTTOM || after == HWND_TOPMOST || after == HWND_NOTOPMOST;
}

// An insert-after window must be a sibling.
bool CheckInsertAfter(HWND hwnd, HWND after, const USER_WINDOW_INFO& info) {
  if (IsSpecialInsertAfter(after) || after == hwnd) return true;
  USER_WINDOW_INFO sibling{};
  if (!QueryWindow(after, &sibling)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, false);
  if (sibling.parent != info.parent || sibling.messageOnly != info.messageOnly) {
    return FailWith(ERROR_INVALID_PARAMETER, false);
  }
  return true;
}

RECT WellFormed(RECT r) {
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

bool Commit(HWND hwnd, const USER_WINDOW_PLACE_CHANGE& change) {
  NTSTATUS status = NtUserSetWindowPlace(hwnd, &change);
  return status == ERROR_SUCCESS ? true : FailWith(static_cast<DWORD>(status), false);
}

bool IsActiveOfThread(HWND hwnd) { return hwnd != nullptr && GetActiveWindow() == hwnd; }

// The work of SetWindowPos on a window of the calling thread.
BOOL PositionOwnWindow(HWND hwnd, HWND insertAfter, INT x, INT y, INT cx, INT cy, UINT flags) {
  USER_WINDOW_INFO info{};
  USER_WINDOW_PLACE place{};
  if (!Facts(hwnd, &info, &place)) return FALSE;
  bool visible = (info.style & WS_VISIBLE) != 0;
  if ((flags & SWP_SHOWWINDOW) != 0 && visible) flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) != 0 && !visible) flags &= ~SWP_HIDEWINDOW;
  if (insertAfter == hwnd) flags |= SWP_NOZORDER;
  bool topLevel = info.parent == nullptr && info.messageOnly == 0;
  if (!topLevel) flags |= SWP_NOACTIVATE;
  if (!topLevel && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) insertAfter = HWND_TOP;
  if ((flags & SWP_NOZORDER) == 0 && !CheckInsertAfter(hwnd, insertAfter, info)) return FALSE;

  WINDOWPOS pos{hwnd, insertAfter, x, y, std::max(cx, 0), std::max(cy, 0), flags};
  if ((flags & SWP_NOMOVE) != 0) pos.x = place.window.left, pos.y = place.window.top;
  if ((flags & SWP_NOSIZE) != 0) pos.cx = Width(place.window), pos.cy = Height(place.window);
  if ((flags & SWP_NOSENDCHANGING) == 0) {
    Deliver(hwnd, WM_WINDOWPOSCHANGING, 0, &pos);
    pos.hwnd = hwnd;
    // The procedure may have done anything, even destroyed the window.
    if (!Facts(hwnd, &info, &place)) return FALSE;
    if ((pos.flags & SWP_NOMOVE) != 0) pos.x = place.window.left, pos.y = place.window.top;
    if ((pos.flags & SWP_NOSIZE) != 0) pos.cx = Width(place.window), pos.cy = Height(place.window);
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    if ((pos.flags & SWP_NOZORDER) == 0 && !CheckInsertAfter(hwnd, pos.hwndInsertAfter, info)) return FALSE;
  }

  RECT window = RectAt(pos.x, pos.y, pos.cx, pos.cy);
  RECT client = place.client;
  if ((pos.flags & SWP_NOSIZE) == 0 || (pos.flags & SWP_FRAMECHANGED) != 0) {
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = window;
    params.rgrc[1] = place.window;
    params.rgrc[2] = place.client;
    params.lppos = &pos;
    Deliver(hwnd, WM_NCCALCSIZE, TRUE, &params);
    client = WellFormed(params.rgrc[0]);
  } else {
    OffsetRect(&client, window.left - place.window.left, window.top - place.window.top);
  }
  if (client.left == place.client.left && client.top == place.client.top) pos.flags |= SWP_NOCLIENTMOVE;
  if (Width(client) == Width(place.client) && Height(client) == Height(place.client)) pos.flags |= SWP_NOCLIENTSIZE;

  USER_WINDOW_PLACE_CHANGE change{};
  change.what = UserChangeRects;
  change.window = window;
  change.client = client;
  change.positionFlags = pos.flags;  // what the change repaints (window_station_paint.cpp)
  if ((pos.flags & SWP_NOZORDER) == 0) {
    change.what |= UserChangeZOrder;
    change.insertAfter = pos.hwndInsertAfter;
    change.ownerZOrder = (pos.flags & SWP_NOOWNERZORDER) == 0 ? 1 : 0;
  }
  if ((pos.flags & SWP_SHOWWINDOW) != 0) change.what |= UserChangeShow;
  if ((pos.flags & SWP_HIDEWINDOW) != 0) change.what |= UserChangeHide;
  // The restore rectangle follows a window in its normal state.
  if (place.showState == SW_SHOWNORMAL) {
    change.what |= UserChangeNormal;
    change.normal = window;
  }
  if (!Commit(hwnd, change)) return FALSE;

  bool nowVisible = (pos.flags & SWP_SHOWWINDOW) != 0 || (visible && (pos.flags & SWP_HIDEWINDOW) == 0);
  if (topLevel && nowVisible && (pos.flags & SWP_NOACTIVATE) == 0) ActivateOnThread(hwnd);
  WINDOWPOS changed = pos;
  Deliver(hwnd, WM_WINDOWPOSCHANGED, 0, &changed);
  if ((pos.flags & SWP_HIDEWINDOW) != 0 && (pos.flags & SWP_NOACTIVATE) == 0 && IsActiveOfThread(hwnd)) {
    HandOffActivation(hwnd);
  }
  return TRUE;
}

// Where a minimised window of this place goes.
RECT MinimizedRect(const USER_WINDOW_PLACE& place, bool topLevel) {
  POINT at = place.minPosition;
  if (at.x == -1 && at.y == -1) at = topLevel ? POINT{kMinimizedPosition, kMinimizedPosition} : POINT{0, 0};
  return RectAt(at.x, at.y, GetSystemMetrics(SM_CXMINIMIZED), GetSystemMetrics(SM_CYMINIMIZED));
}

INT StartupShowCommand() {
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  bool given = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
  INT command = startup.wShowWindow;
  if (!given || command == SW_SHOWDEFAULT || command < SW_HIDE || command > SW_FORCEMINIMIZE) return SW_SHOWNORMAL;
  return command;
}

struct ShowPlan {
  bool show = true;
  bool activate = false;
  bool keepState = true;      // SW_SHOW, SW_SHOWNA: the window shows in the state it is in
  ULONG state = SW_SHOWNORMAL;
};

ShowPlan PlanOf(INT command) {
  switch (command) {
    case SW_HIDE:
      return ShowPlan{false, false, true, SW_SHOWNORMAL};
    case SW_SHOWMINIMIZED:
      return ShowPlan{true, true, false, SW_SHOWMINIMIZED};
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      return ShowPlan{true, false, false, SW_SHOWMINIMIZED};
    case SW_SHOWMAXIMIZED:
      return ShowPlan{true, true, false, SW_SHOWMAXIMIZED};
    case SW_SHOWNOACTIVATE:
      return ShowPlan{true, false, false, SW_SHOWNORMAL};
    case SW_SHOW:
      return ShowPlan{true, true, true, SW_SHOWNORMAL};
    case SW_SHOWNA:
      return ShowPlan{true, false, true, SW_SHOWNORMAL};
    default:  // SW_SHOWNORMAL, SW_RESTORE
      return ShowPlan{true, true, false, SW_SHOWNORMAL};
  }
}

// Moves a window of the calling thread into another state: the rectangle of the state, the
// restore rectangle kept, then the SetWindowPos sequence with SWP_STATECHANGED.
void ChangeState(HWND hwnd, ULONG state, UINT extraFlags) {
  USER_WINDOW_INFO info{};
  USER_WINDOW_PLACE place{};
  if (!Facts(hwnd, &info, &place)) return;
  bool topLevel = info.parent == nullptr;
  if (state == SW_SHOWNORMAL && place.showState == SW_SHOWMINIMIZED &&
      (place.flags & UserPlaceRestoreToMaximized) != 0) {
    state = SW_SHOWMAXIMIZED;
  }
  RECT target = place.normal;
  if (state == SW_SHOWMAXIMIZED) {
    MINMAXINFO limits = QueryMinMaxInfo(hwnd);
    target = RectAt(limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxSize.x, limits.ptMaxSize.y);
  } else if (state == SW_SHOWMINIMIZED) {
    target = MinimizedRect(place, topLevel);
  }
  USER_WINDOW_PLACE_CHANGE change{};
  change.what = UserChangeState | UserChangeFlags;
  change.showState = state;
  change.flags = place.flags & ~UserPlaceRestoreToMaximized;
  if (state == SW_SHOWMINIMIZED && place.showState == SW_SHOWMAXIMIZED) change.flags |= UserPlaceRestoreToMaximized;
  if (place.showState == SW_SHOWNORMAL) {
    change.what |= UserChangeNormal;
    change.normal = place.window;
  }
  if (!Commit(hwnd, change)) return;
  PositionOwnWindow(hwnd, HWND_TOP, target.left, target.top, Width(target), Height(target),
                    SWP_NOZORDER | SWP_FRAMECHANGED | kStateFlags | extraFlags);
}

BOOL ShowOwnWindow(HWND hwnd, INT command) {
  USER_WINDOW_INFO info{};
  USER_WINDOW_PLACE place{};
  if (!Facts(hwnd, &info, &place)) return FALSE;
  if (command == SW_SHOWDEFAULT) command = StartupShowCommand();
  bool wasVisible = (info.style & WS_VISIBLE) != 0;
  bool wasActive = IsActiveOfThread(hwnd);
  bool topLevel = info.parent == nullptr && info.messageOnly == 0;
  ShowPlan plan = PlanOf(command);
  if (!topLevel) plan.activate = false;
  if (!plan.show && !wasVisible) return FALSE;
  bool changesState = !plan.keepState && plan.state != place.showState;
  if (changesState && CbtPrevents(HCBT_MINMAX, reinterpret_cast<WPARAM>(hwnd), command)) return wasVisible ? TRUE : FALSE;

  if (plan.show != wasVisible) Deliver(hwnd, WM_SHOWWINDOW, plan.show ? TRUE : FALSE, nullptr);
  UINT visibility = !plan.show ? SWP_HIDEWINDOW : !wasVisible ? SWP_SHOWWINDOW : 0;
  UINT activation = plan.activate ? 0 : SWP_NOACTIVATE;
  if (changesState) {
    ChangeState(hwnd, plan.state, visibility | activation);
  } else if (visibility != 0 || (plan.activate && !wasActive)) {
    PositionOwnWindow(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | visibility | activation);
  }
  // A window that hides or goes to its minimised place passes activation on.
  bool leaves = !plan.show || (plan.state == SW_SHOWMINIMIZED && !plan.keepState && !plan.activate);
  if (leaves && wasActive && IsActiveOfThread(hwnd)) HandOffActivation(hwnd);

  if (plan.show && PlaceOf(hwnd, &place) && (place.flags & UserPlaceSizeMovePending) != 0) SendSizeAndMove(hwnd);
  return wasVisible ? TRUE : FALSE;
}

bool ForOtherThread(HWND hwnd, const WindowRequest& request, BOOL* result) {
  if (IsOwnThread(hwnd)) return false;
  LRESULT answer = 0;
  *result = SendWindowRequest(hwnd, request, &answer) && answer != 0 ? TRUE : FALSE;
  return true;
}

}  // namespace

bool TakesMinMaxInfo(DWORD style) { return (style & WS_THICKFRAME) != 0 || (style & (WS_POPUP | WS_CHILD)) == 0; }

MINMAXINFO QueryMinMaxInfo(HWND hwnd) {
  USER_WINDOW_INFO info{};
  USER_WINDOW_PLACE place{};
  MINMAXINFO limits{};
  if (!Facts(hwnd, &info, &place)) return limits;
  FrameInsets frame = FrameOf(info.style & ~WS_MINIMIZE, info.exStyle);
  SIZE area{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  USER_WINDOW_PLACE parent{};
  if (info.parent != nullptr && PlaceOf(info.parent, &parent)) area = SIZE{Width(parent.client), Height(parent.client)};
  // Maximised, the side frames lie outside the area and the caption stays inside it.
  limits.ptMaxSize = POINT{area.cx + frame.left + frame.right, area.cy + frame.left + frame.bottom};
  limits.ptMaxPosition = POINT{-frame.left, -frame.left};
  limits.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  limits.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  if (place.maxPosition.x != -1 || place.maxPosition.y != -1) limits.ptMaxPosition = place.maxPosition;
  Deliver(hwnd, WM_GETMINMAXINFO, 0, &limits);
  limits.ptMaxTrackSize.x = std::max(limits.ptMaxTrackSize.x, limits.ptMinTrackSize.x);
  limits.ptMaxTrackSize.y = std::max(limits.ptMaxTrackSize.y, limits.ptMinTrackSize.y);
  return limits;
}

RECT InitialWindowRect(INT x, INT y, INT cx, INT cy, DWORD style, bool topLevel) {
  bool overlapped = topLevel && (style & (WS_POPUP | WS_CHILD)) == 0;
  if (overlapped && (x == CW_USEDEFAULT || cx == CW_USEDEFAULT)) {
    static LONG cascade = 0;
    LONG screenWidth = GetSystemMetrics(SM_CXSCREEN);
    LONG screenHeight = GetSystemMetrics(SM_CYSCREEN);
    LONG step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME);
    if (x == CW_USEDEFAULT) {
      LONG n = __atomic_fetch_add(&cascade, 1, __ATOMIC_RELAXED) % 8;
      x = y = step * (n + 1);
    }
    if (cx == CW_USEDEFAULT) {
      cx = screenWidth * 3 / 4;
      cy = screenHeight * 3 / 4;
    }
  }
  if (x == CW_USEDEFAULT) x = 0, y = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (cx == CW_USEDEFAULT) cx = 0, cy = 0;
  if (cy == CW_USEDEFAULT) cy = 0;
  return RectAt(x, y, cx, cy);
}

void SetInitialState(HWND hwnd, ULONG state) { ChangeState(hwnd, state, SWP_NOACTIVATE); }

void SendSizeAndMove(HWND hwnd) {
  USER_WINDOW_PLACE place{};
  if (!PlaceOf(hwnd, &place)) return;
  USER_WINDOW_PLACE_CHANGE change{};
  change.what = UserChangeFlags;
  change.flags = place.flags & ~UserPlaceSizeMovePending;
  Commit(hwnd, change);
  WPARAM kind = place.showState == SW_SHOWMINIMIZED   ? SIZE_MINIMIZED
                : place.showState == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED
                                                      : SIZE_RESTORED;
  CallProcedure(hwnd, WM_SIZE, kind, MAKELPARAM(Width(place.client), Height(place.client)));
  CallProcedure(hwnd, WM_MOVE, 0, MAKELPARAM(place.client.left, place.client.top));
}

LRESULT DefaultWindowPosChanging(HWND hwnd, WINDOWPOS* pos) {
  USER_WINDOW_INFO info{};
  if (pos == nullptr || (pos->flags & SWP_NOSIZE) != 0 || !QueryWindow(hwnd, &info)) return 0;
  if (!TakesMinMaxInfo(info.style) || (info.style & WS_MINIMIZE) != 0) return 0;
  MINMAXINFO limits = QueryMinMaxInfo(hwnd);
  pos->cx = std::clamp<INT>(pos->cx, limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
  pos->cy = std::clamp<INT>(pos->cy, limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
  return 0;
}

LRESULT DefaultWindowPosChanged(HWND hwnd, const WINDOWPOS* pos) {
  USER_WINDOW_PLACE place{};
  if (pos == nullptr || !PlaceOf(hwnd, &place)) return 0;
  if ((pos->flags & SWP_NOCLIENTMOVE) == 0) {
    CallProcedure(hwnd, WM_MOVE, 0, MAKELPARAM(place.client.left, place.client.top));
  }
  if ((pos->flags & SWP_NOCLIENTSIZE) == 0 || (pos->flags & SWP_STATECHANGED) != 0) {
    USER_WINDOW_PLACE_CHANGE change{};
    change.what = UserChangeFlags;
    change.flags = place.flags & ~UserPlaceSizeMovePending;
    Commit(hwnd, change);
    WPARAM kind = place.showState == SW_SHOWMINIMIZED   ? SIZE_MINIMIZED
                  : place.showState == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED
                                                        : SIZE_RESTORED;
    CallProcedure(hwnd, WM_SIZE, kind, MAKELPARAM(Width(place.client), Height(place.client)));
  }
  return 0;
}

LRESULT DefaultNcCalcSize(HWND hwnd, WPARAM calcValidRects, LPARAM lParam) {
  USER_WINDOW_INFO info{};
  if (lParam == 0 || !QueryWindow(hwnd, &info)) return 0;
  RECT* proposed = calcValidRects != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                                       : reinterpret_cast<RECT*>(lParam);
  *proposed = DefaultClientRect(*proposed, info.style, info.exStyle);
  return 0;
}

}  // namespace platform::win32::user32

extern "C" {

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, INT x, INT y, INT cx, INT cy, UINT flags) {
  if (!user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if ((flags & ~user32::kKnownFlags) != 0 || ((flags & SWP_SHOWWINDOW) != 0 && (flags & SWP_HIDEWINDOW) != 0)) {
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  user32::WindowRequest request{user32::WindowRequestKind::Position, flags, insertAfter, x, y, cx, cy};
  BOOL result = FALSE;
  if (user32::ForOtherThread(hwnd, request, &result)) return result;
  return user32::PositionOwnWindow(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL WINAPI MoveWindow(HWND hwnd, INT x, INT y, INT width, INT height, BOOL repaint) {
  return SetWindowPos(hwnd, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL WINAPI ShowWindow(HWND hwnd, INT command) {
  if (!user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (command < SW_HIDE || command > SW_FORCEMINIMIZE) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  user32::WindowRequest request{user32::WindowRequestKind::Show};
  request.command = command;
  BOOL result = FALSE;
  if (user32::ForOtherThread(hwnd, request, &result)) return result;
  return user32::ShowOwnWindow(hwnd, command);
}

BOOL WINAPI IsIconic(HWND hwnd) {
  USER_WINDOW_INFO info{};
  return user32::QueryWindow(hwnd, &info) && (info.style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hwnd) {
  USER_WINDOW_INFO info{};
  return user32::QueryWindow(hwnd, &info) && (info.style & WS_MAXIMIZE) != 0 ? TRUE : FALSE;
}

BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  USER_WINDOW_PLACE place{};
  if (!user32::PlaceOf(hwnd, &place)) return FALSE;
  placement->flags = (place.flags & UserPlaceRestoreToMaximized) != 0 ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = place.showState;
  placement->ptMinPosition = place.minPosition;
  placement->ptMaxPosition = place.maxPosition;
  placement->rcNormalPosition = place.normal;
  placement->rcDevice = RECT{};
  return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT) ||
      placement->showCmd > static_cast<UINT>(SW_FORCEMINIMIZE)) {
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  RECT normal = placement->rcNormalPosition;
  if (normal.right < normal.left || normal.bottom < normal.top) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  USER_WINDOW_PLACE place{};
  if (!user32::PlaceOf(hwnd, &place)) return FALSE;
  if (!user32::IsOwnThread(hwnd)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  USER_WINDOW_PLACE_CHANGE change{};
  change.what = UserChangeNormal | UserChangeFlags | UserChangeMinMaxPositions;
  change.normal = normal;
  change.flags = (place.flags & ~UserPlaceRestoreToMaximized) |
                 ((placement->flags & WPF_RESTORETOMAXIMIZED) != 0 ? ULONG{UserPlaceRestoreToMaximized} : ULONG{0});
  change.minPosition = (placement->flags & WPF_SETMINPOSITION) != 0 ? placement->ptMinPosition : place.minPosition;
  change.maxPosition = placement->ptMaxPosition;
  if (!user32::Commit(hwnd, change)) return FALSE;
  if (place.showState == SW_SHOWNORMAL) {
    SetWindowPos(hwnd, HWND_TOP, normal.left, normal.top, user32::Width(normal), user32::Height(normal),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(hwnd, static_cast<INT>(placement->showCmd));
  return TRUE;
}
}
