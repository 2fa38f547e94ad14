#include "window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "../kernel32/thread_identity.h"
#include "mouse_input.h"
#include "window_messages.h"
#include "call_failure.h"
#include "clipboard.h"
#include "control_classes.h"
#include "default_painting.h"
#include "hooks.h"
#include "system_commands.h"
#include "window_request.h"
#include "window_station_client.h"
#include "window_icons.h"
#include "window_surface_provider.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace {

bool Query(HWND hwnd, USER_WINDOW_INFO* info) { return user32::QueryWindow(hwnd, info); }

// The owner of a new top-level window is the top-level window above the given parent.
HWND TopLevelAncestor(HWND hwnd) {
  HWND top = hwnd;
  for (HWND parent = hwnd; parent != nullptr;) {
    top = parent;
    USER_WINDOW_INFO info{};
    parent = Query(parent, &info) ? info.parent : nullptr;
  }
  return top;
}

// WM_PARENTNOTIFY(event) for a child, to its parent and on up while each is a child that lets
// its parent hear.
void NotifyParents(HWND hwnd, WORD event) {
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info) || info.parent == nullptr || (info.exStyle & WS_EX_NOPARENTNOTIFY) != 0) return;
  LONG_PTR id = GetWindowLongPtrW(hwnd, GWLP_ID);
  WPARAM wParam = MAKEWPARAM(event, static_cast<WORD>(id));
  for (HWND parent = info.parent; parent != nullptr;) {
    SendMessageW(parent, WM_PARENTNOTIFY, wParam, reinterpret_cast<LPARAM>(hwnd));
    USER_WINDOW_INFO above{};
    if (!Query(parent, &above) || above.parent == nullptr || (above.exStyle & WS_EX_NOPARENTNOTIFY) != 0) break;
    parent = above.parent;
  }
}

void SendDestroy(HWND hwnd) {
  user32::CallProcedure(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : user32::ListWindows(UserListChildren, hwnd)) {
    if (user32::IsOwnThread(child)) SendDestroy(child);
  }
}

void SendNcDestroy(HWND hwnd) {
  for (HWND child : user32::ListWindows(UserListChildren, hwnd)) {
    if (user32::IsOwnThread(child)) SendNcDestroy(child);
  }
  user32::CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
}

bool FocusWithin(HWND hwnd) {
  HWND focus = GetFocus();
  return focus != nullptr && (focus == hwnd || IsChild(hwnd, focus));
}

// Destroys a window of the calling thread and all below it (window.h has the order).
void DestroyTree(HWND hwnd) {
  ULONG already = 1;
  if (NtUserBeginDestroyWindow(hwnd, &already) != ERROR_SUCCESS || already != 0) return;
  NotifyParents(hwnd, static_cast<WORD>(WM_DESTROY));
  USER_WINDOW_INFO info{};
  if (Query(hwnd, &info) && (info.style & WS_VISIBLE) != 0) {
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  }
  for (HWND owned : user32::ListWindows(UserListOwned, hwnd)) {
    if (user32::IsOwnThread(owned)) {
      DestroyTree(owned);
    } else {
      // A window of another thread can only be destroyed by its thread; it loses its owner.
      LONG_PTR previous = 0;
      NtUserSetWindowLong(owned, GWLP_HWNDPARENT, 0, &previous);
    }
  }
  if (GetActiveWindow() == hwnd) user32::HandOffActivation(hwnd);
  if (FocusWithin(hwnd)) SetFocus(nullptr);
  user32::RenderOwedFormatsBeforeDestroy(hwnd);
  SendDestroy(hwnd);
  SendNcDestroy(hwnd);
  user32::ForgetWindowSurface(hwnd);
  NtUserRemoveWindow(hwnd);
}

struct Placement {
  HWND parent = nullptr;
  HWND owner = nullptr;
  bool messageOnly = false;
};

// Where a new window goes; false (with the last error set) for an impossible parent.
bool PlaceWindow(HWND parent, DWORD style, Placement* placement) {
  if (parent == HWND_MESSAGE) {
    placement->messageOnly = true;
    return true;
  }
  if ((style & WS_CHILD) != 0) {
    if (parent == nullptr) return FailWith(ERROR_TLW_WITH_WSCHILD, false);
    placement->parent = parent;
    return true;
  }
  if (parent != nullptr) placement->owner = TopLevelAncestor(parent);
  return true;
}

// Overlapped windows always have a caption; framed windows have the raised window edge.
DWORD CreationStyle(DWORD style, bool topLevel) {
  if (topLevel && (style & (WS_POPUP | WS_CHILD)) == 0) style |= WS_CAPTION | WS_CLIPSIBLINGS;
  return style;
}

DWORD CreationExStyle(DWORD exStyle, DWORD style) {
  bool framed = (style & WS_THICKFRAME) != 0 || (style & WS_CAPTION) == WS_CAPTION || (exStyle & WS_EX_DLGMODALFRAME) != 0;
  return framed ? exStyle | WS_EX_WINDOWEDGE : exStyle;
}

// WM_GETMINMAXINFO for the new window: its size stays within the tracking sizes.
void KeepWithinTrackingSizes(HWND hwnd, CREATESTRUCTW* cs) {
  MINMAXINFO limits = user32::QueryMinMaxInfo(hwnd);
  USER_WINDOW_PLACE place{};
  if (!user32::PlaceOf(hwnd, &place)) return;
  LONG cx = std::clamp<LONG>(user32::Width(place.window), limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
  LONG cy = std::clamp<LONG>(user32::Height(place.window), limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
  RECT window = user32::RectAt(place.window.left, place.window.top, cx, cy);
  USER_WINDOW_PLACE_CHANGE change{};
  change.what = UserChangeRects | UserChangeNormal;
  change.window = change.client = change.normal = window;
  NtUserSetWindowPlace(hwnd, &change);
  cs->cx = cx;
  cs->cy = cy;
}

// WM_NCCALCSIZE(FALSE) at creation: the procedure's answer is the client area.
void CalculateFirstClientArea(HWND hwnd) {
  USER_WINDOW_PLACE place{};
  if (!user32::PlaceOf(hwnd, &place)) return;
  RECT client = place.window;
  user32::CallProcedure(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  client.right = std::max(client.right, client.left);
  client.bottom = std::max(client.bottom, client.top);
  USER_WINDOW_PLACE_CHANGE change{};
  change.what = UserChangeRects;
  change.window = place.window;
  change.client = client;
  NtUserSetWindowPlace(hwnd, &change);
}

// The show command of a window created visible.
INT CreationShowCommand(DWORD style, INT x, INT y, bool topLevel) {
  bool overlapped = topLevel && (style & (WS_POPUP | WS_CHILD)) == 0;
  if (overlapped && x == CW_USEDEFAULT && y > SW_HIDE && y <= SW_FORCEMINIMIZE) return y;
  if ((style & WS_MAXIMIZE) != 0) return SW_SHOWMAXIMIZED;
  if ((style & WS_MINIMIZE) != 0) return SW_SHOWMINIMIZED;
  return SW_SHOW;
}

// A style change of a window of the calling thread, with its messages.
LONG_PTR ChangeStyle(HWND hwnd, INT index, DWORD style) {
  LONG_PTR current = 0;
  NTSTATUS error = NtUserGetWindowLong(hwnd, index, &current);
  if (error != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(error), LONG_PTR{0});
  STYLESTRUCT change{static_cast<DWORD>(current), style};
  user32::CallProcedure(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
  LONG_PTR previous = 0;
  error = NtUserSetWindowLong(hwnd, index, static_cast<LONG_PTR>(change.styleNew), &previous);
  if (error != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(error), LONG_PTR{0});
  NtUserGetWindowLong(hwnd, index, &current);
  change.styleNew = static_cast<DWORD>(current);
  user32::CallProcedure(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
  SetLastError(ERROR_SUCCESS);
  return previous;
}

}  // namespace

extern "C" {

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                     INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  Placement placement;
  if (!PlaceWindow(parent, style, &placement)) return nullptr;
  bool topLevel = placement.parent == nullptr && !placement.messageOnly;
  style = CreationStyle(style, topLevel);
  exStyle = CreationExStyle(exStyle, style);
  DWORD initialState = style & (WS_MINIMIZE | WS_MAXIMIZE);
  USER_WINDOW_CREATE create{};
  create.className = user32::ClassNameOf(className);
  create.instance = instance;
  create.style = style & ~(WS_MINIMIZE | WS_MAXIMIZE);
  create.exStyle = exStyle;
  create.id = (style & WS_CHILD) != 0 ? reinterpret_cast<LONG_PTR>(menu) : 0;
  create.parent = placement.parent;
  create.owner = placement.owner;
  create.messageOnly = placement.messageOnly ? 1 : 0;
  create.rect = user32::InitialWindowRect(x, y, width, height, style, topLevel);
  HWND hwnd = nullptr;
  NTSTATUS created = NtUserCreateWindow(&create, &hwnd);
  if (created == ERROR_CANNOT_FIND_WND_CLASS && user32::RegisterBuiltInClass(className)) {
    created = NtUserCreateWindow(&create, &hwnd);
  }
  if (created != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(created), static_cast<HWND>(nullptr));

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = user32::Height(create.rect);
  cs.cx = user32::Width(create.rect);
  cs.y = create.rect.top;
  cs.x = create.rect.left;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  LPARAM csParam = reinterpret_cast<LPARAM>(&cs);

  if (!placement.messageOnly && user32::TakesMinMaxInfo(style)) KeepWithinTrackingSizes(hwnd, &cs);
  CBT_CREATEWNDW cbt{&cs, HWND_TOP};
  if (user32::CbtPrevents(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) {
    NtUserRemoveWindow(hwnd);
    return nullptr;
  }
  if (user32::CallProcedure(hwnd, WM_NCCREATE, 0, csParam) == FALSE) {
    user32::CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
    NtUserRemoveWindow(hwnd);
    return nullptr;
  }
  CalculateFirstClientArea(hwnd);
  if (user32::CallProcedure(hwnd, WM_CREATE, 0, csParam) == -1) {
    DestroyTree(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  if (placement.parent != nullptr) user32::SendSizeAndMove(hwnd);
  if ((initialState & WS_MAXIMIZE) != 0) user32::SetInitialState(hwnd, SW_SHOWMAXIMIZED);
  else if ((initialState & WS_MINIMIZE) != 0) user32::SetInitialState(hwnd, SW_SHOWMINIMIZED);
  if ((style & WS_VISIBLE) != 0) ShowWindow(hwnd, CreationShowCommand(style, x, y, topLevel));
  NotifyParents(hwnd, static_cast<WORD>(WM_CREATE));
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (info.processId != GetCurrentProcessId() || info.threadId != GetCurrentThreadId()) {
    return FailWith(ERROR_ACCESS_DENIED, FALSE);
  }
  if (user32::CbtPrevents(HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0)) return FALSE;
  DestroyTree(hwnd);
  return TRUE;
}

LRESULT CALLBACK DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) {
        NtUserSetWindowText(hwnd, cs->lpszName);
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      LPCWSTR text = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"";
      return NtUserSetWindowText(hwnd, text) == ERROR_SUCCESS ? TRUE : FALSE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      ULONG length = 0;
      NtUserGetWindowText(hwnd, buffer, static_cast<ULONG>(wParam), &length);
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: {
      USER_WINDOW_INFO info{};
      return Query(hwnd, &info) ? static_cast<LRESULT>(info.textLength) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      return user32::DefaultSysCommand(hwnd, wParam, lParam);
    case WM_SYSKEYDOWN:
      user32::DefaultSysKeyDown(hwnd, wParam);
      return 0;
    case WM_WINDOWPOSCHANGING:
      return user32::DefaultWindowPosChanging(hwnd, reinterpret_cast<WINDOWPOS*>(lParam));
    case WM_WINDOWPOSCHANGED:
      return user32::DefaultWindowPosChanged(hwnd, reinterpret_cast<const WINDOWPOS*>(lParam));
    case WM_NCCALCSIZE:
      return user32::DefaultNcCalcSize(hwnd, wParam, lParam);
    case WM_NCACTIVATE:
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocus(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_NCHITTEST:
      return user32::DefaultNcHitTest(hwnd, lParam);
    case WM_SETCURSOR:
      return user32::DefaultSetCursor(hwnd, wParam, lParam);
    case WM_MOUSEACTIVATE:
      return user32::DefaultMouseActivate(hwnd, wParam, lParam);
    case WM_SETICON:
      return reinterpret_cast<LRESULT>(user32::SetWindowIcon(hwnd, wParam, reinterpret_cast<HICON>(lParam)));
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(user32::WindowIcon(hwnd, wParam));
    case WM_NCDESTROY:
      user32::ForgetWindowIcons(hwnd);
      return 0;
    default: {
      // Painting, erasing, control colours and printing (default_painting.h).
      LRESULT answer = 0;
      if (user32::DefaultPaintingMessage(hwnd, message, wParam, lParam, &answer)) return answer;
      return 0;
    }
  }
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc == nullptr ? 0 : proc(hwnd, message, wParam, lParam);
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, INT index) {
  LONG_PTR value = 0;
  if (user32::PublishedLong(hwnd, index, &value)) return value;
  NTSTATUS error = NtUserGetWindowLong(hwnd, index, &value);
  return error == ERROR_SUCCESS ? value : FailWith(static_cast<DWORD>(error), LONG_PTR{0});
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, INT index, LONG_PTR value) {
  if (index == GWLP_WNDPROC && value == 0) {
    platform::VerifierFail("SetWindowLongPtrW(GWLP_WNDPROC) with a null procedure: the next message would crash");
    return FailWith(ERROR_INVALID_PARAMETER, LONG_PTR{0});
  }
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    if (!user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
    if (user32::IsOwnThread(hwnd)) return ChangeStyle(hwnd, index, static_cast<DWORD>(value));
    user32::WindowRequest request{user32::WindowRequestKind::SetLong};
    request.index = index;
    request.value = value;
    LRESULT previous = 0;
    return user32::SendWindowRequest(hwnd, request, &previous) ? previous : LONG_PTR{0};
  }
  LONG_PTR previous = 0;
  NTSTATUS error = NtUserSetWindowLong(hwnd, index, value, &previous);
  return error == ERROR_SUCCESS ? previous : FailWith(static_cast<DWORD>(error), LONG_PTR{0});
}

BOOL WINAPI IsWindow(HWND hwnd) { return user32::IsWindowHandle(hwnd) ? TRUE : FALSE; }

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  user32::WindowRecord record;
  if (user32::PublishedRecordOf(hwnd, &record)) {
    if (processId != nullptr) *processId = record.processId;
    return record.threadId;
  }
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  if (processId != nullptr) *processId = info.processId;
  return info.threadId;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  for (HWND current = hwnd; current != nullptr;) {
    USER_WINDOW_INFO w{};
    if (!Query(current, &w) || (w.style & WS_VISIBLE) == 0) return FALSE;
    current = w.parent;
  }
  return hwnd != nullptr ? TRUE : FALSE;
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

INT WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, INT maxCount) {
  if (text != nullptr && maxCount > 0) text[0] = 0;
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (text == nullptr || maxCount <= 0) return 0;
  if (info.processId != GetCurrentProcessId()) {
    // Another program's window: its text as the station keeps it, without asking the program.
    ULONG length = 0;
    NtUserGetWindowText(hwnd, text, static_cast<ULONG>(maxCount), &length);
    return static_cast<INT>(length);
  }
  return static_cast<INT>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

INT WINAPI GetWindowTextLengthW(HWND hwnd) {
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (info.processId != GetCurrentProcessId()) return static_cast<INT>(info.textLength);
  return static_cast<INT>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND WINAPI GetParent(HWND hwnd) {
  user32::WindowRecord record;
  if (user32::PublishedRecordOf(hwnd, &record)) {
    if (record.parent != nullptr) return record.parent;
    return (record.style & WS_POPUP) != 0 ? record.owner : nullptr;
  }
  USER_WINDOW_INFO w{};
  if (!Query(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  if (w.parent != nullptr) return w.parent;
  return (w.style & WS_POPUP) != 0 ? w.owner : nullptr;
}

HWND WINAPI FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  ULONG scope = parent == nullptr         ? UserScopeTopLevel
                : parent == HWND_MESSAGE  ? UserScopeMessageOnly
                                          : UserScopeChildren;
  if (scope == UserScopeChildren && !user32::IsWindowHandle(parent)) {
    return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  }
  USER_CLASS_NAME name = user32::ClassNameOf(className);
  HWND found = nullptr;
  NtUserFindWindow(scope, parent, childAfter, &name, windowName, &found);
  return found;
}

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  return FindWindowExW(nullptr, nullptr, className, windowName);
}
}
