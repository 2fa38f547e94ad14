#include "window.h"

#include <cstring>
#include <string>

#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "../kernel32/thread_identity.h"
#include "window_messages.h"
#include "call_failure.h"
#include "window_station_client.h"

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

// Destroys the window and all below it on the calling thread: owned windows first, then
// WM_DESTROY to the window, its children (each the same way), and WM_NCDESTROY last.
void DestroyTree(HWND hwnd) {
  ULONG already = 1;
  if (NtUserBeginDestroyWindow(hwnd, &already) != ERROR_SUCCESS || already != 0) return;
  for (HWND owned : user32::ListWindows(UserListOwned, hwnd)) {
    if (user32::IsOwnThread(owned)) {
      DestroyTree(owned);
    } else {
      // A window of another thread can only be destroyed by its thread; it loses its owner.
      LONG_PTR previous = 0;
      NtUserSetWindowLong(owned, GWLP_HWNDPARENT, 0, &previous);
    }
  }
  user32::CallProcedure(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : user32::ListWindows(UserListChildren, hwnd)) {
    if (user32::IsOwnThread(child)) DestroyTree(child);
  }
  user32::CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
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

DWORD SetStyle(HWND hwnd, DWORD style) {
  LONG_PTR previous = 0;
  return static_cast<DWORD>(NtUserSetWindowLong(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style), &previous));
}

}  // namespace

extern "C" {

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                     INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  Placement placement;
  if (!PlaceWindow(parent, style, &placement)) return nullptr;
  USER_WINDOW_CREATE create{};
  create.className = user32::ClassNameOf(className);
  create.instance = instance;
  create.style = style;
  create.exStyle = exStyle;
  create.id = (style & WS_CHILD) != 0 ? reinterpret_cast<LONG_PTR>(menu) : 0;
  create.parent = placement.parent;
  create.owner = placement.owner;
  create.messageOnly = placement.messageOnly ? 1 : 0;
  HWND hwnd = nullptr;
  NTSTATUS created = NtUserCreateWindow(&create, &hwnd);
  if (created != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(created), static_cast<HWND>(nullptr));

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  LPARAM csParam = reinterpret_cast<LPARAM>(&cs);

  if (user32::CallProcedure(hwnd, WM_NCCREATE, 0, csParam) == FALSE) {
    user32::CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
    NtUserRemoveWindow(hwnd);
    return nullptr;
  }
  if (user32::CallProcedure(hwnd, WM_CREATE, 0, csParam) == -1) {
    DestroyTree(hwnd);
    return nullptr;
  }
  if ((style & WS_VISIBLE) != 0) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (info.processId != GetCurrentProcessId() || info.threadId != GetCurrentThreadId()) {
    return FailWith(ERROR_ACCESS_DENIED, FALSE);
  }
  DestroyTree(hwnd);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc == nullptr ? 0 : proc(hwnd, message, wParam, lParam);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, INT index) {
  LONG_PTR value = 0;
  NTSTATUS error = NtUserGetWindowLong(hwnd, index, &value);
  return error == ERROR_SUCCESS ? value : FailWith(static_cast<DWORD>(error), LONG_PTR{0});
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, INT index, LONG_PTR value) {
  if (index == GWLP_WNDPROC && value == 0) {
    platform::VerifierFail("SetWindowLongPtrW(GWLP_WNDPROC) with a null procedure: the next message would crash");
    return FailWith(ERROR_INVALID_PARAMETER, LONG_PTR{0});
  }
  LONG_PTR previous = 0;
  NTSTATUS error = NtUserSetWindowLong(hwnd, index, value, &previous);
  return error == ERROR_SUCCESS ? previous : FailWith(static_cast<DWORD>(error), LONG_PTR{0});
}

BOOL IsWindow(HWND hwnd) { return user32::IsWindowHandle(hwnd) ? TRUE : FALSE; }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  if (processId != nullptr) *processId = info.processId;
  return info.threadId;
}

BOOL ShowWindow(HWND hwnd, INT command) {
  USER_WINDOW_INFO w{};
  if (!Query(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (command < SW_HIDE || command > SW_FORCEMINIMIZE) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  bool wasVisible = (w.style & WS_VISIBLE) != 0;
  bool show = command != SW_HIDE;
  if (show != wasVisible) {
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    USER_WINDOW_INFO now{};
    if (Query(hwnd, &now)) SetStyle(hwnd, show ? (now.style | WS_VISIBLE) : (now.style & ~WS_VISIBLE));
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  // Nothing is drawn, so there is never anything to update.
  return user32::IsWindowHandle(hwnd) ? TRUE : FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
}

BOOL IsWindowVisible(HWND hwnd) {
  for (HWND current = hwnd; current != nullptr;) {
    USER_WINDOW_INFO w{};
    if (!Query(current, &w) || (w.style & WS_VISIBLE) == 0) return FALSE;
    current = w.parent;
  }
  return hwnd != nullptr ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

INT GetWindowTextW(HWND hwnd, LPWSTR text, INT maxCount) {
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

INT GetWindowTextLengthW(HWND hwnd) {
  USER_WINDOW_INFO info{};
  if (!Query(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (info.processId != GetCurrentProcessId()) return static_cast<INT>(info.textLength);
  return static_cast<INT>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND GetParent(HWND hwnd) {
  USER_WINDOW_INFO w{};
  if (!Query(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  if (w.parent != nullptr) return w.parent;
  return (w.style & WS_POPUP) != 0 ? w.owner : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  USER_WINDOW_INFO w{};
  if (!Query(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  if (relation != GW_OWNER) {
    platform::VerifierFail("GetWindow relation " + std::to_string(relation) + " is not provided; only GW_OWNER is");
    return FailWith(ERROR_INVALID_PARAMETER, static_cast<HWND>(nullptr));
  }
  return w.owner;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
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

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  return FindWindowExW(nullptr, nullptr, className, windowName);
}
}
