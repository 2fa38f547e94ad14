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
#include "window_station.h"

using platform::win32::user32::Window;
using platform::win32::user32::WindowClass;
using platform::win32::user32::WindowScope;
using platform::win32::user32::FailWith;
using platform::win32::user32::WindowStation;

namespace {

WindowStation& Station() { return WindowStation::OfComputer(); }

std::u16string TextOf(LPCWSTR text) { return std::u16string(platform::TextView(text, SIZE_MAX)); }

// The owner of a new top-level window is the top-level window above the given parent.
HWND TopLevelAncestor(HWND hwnd) {
  HWND top = hwnd;
  for (HWND parent = hwnd; parent != nullptr;) {
    top = parent;
    HWND next = nullptr;
    Station().WithWindow(parent, [&](Window& w) { next = w.parent; });
    parent = next;
  }
  return top;
}

// Destroys the window and all below it on the calling thread: owned windows first, then
// WM_DESTROY to the window, its children (each the same way), and WM_NCDESTROY last.
void DestroyTree(HWND hwnd) {
  bool already = true;
  Station().WithWindow(hwnd, [&](Window& w) {
    already = w.destroying;
    w.destroying = true;
    w.style &= ~WS_VISIBLE;
  });
  if (already) return;
  for (HWND owned : Station().OwnedBy(hwnd)) {
    if (Station().IsOwnThread(owned)) {
      DestroyTree(owned);
    } else {
      // A window of another thread can only be destroyed by its thread; it loses its owner.
      Station().WithWindow(owned, [](Window& w) { w.owner = nullptr; });
    }
  }
  Station().CallProcedure(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : Station().ChildrenOf(hwnd)) {
    if (Station().IsOwnThread(child)) DestroyTree(child);
  }
  Station().CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
  Station().RemoveWindow(hwnd);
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
  if (parent != nullptr && !Station().IsWindow(parent)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, false);
  if ((style & WS_CHILD) != 0) {
    if (parent == nullptr) return FailWith(ERROR_TLW_WITH_WSCHILD, false);
    placement->parent = parent;
    return true;
  }
  if (parent != nullptr) placement->owner = TopLevelAncestor(parent);
  return true;
}

bool ReadWindow(HWND hwnd, Window* copy) {
  return Station().WithWindow(hwnd, [&](Window& w) { *copy = w; });
}

}  // namespace

extern "C" {

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                     INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  std::shared_ptr<WindowClass> windowClass = Station().FindClass(className, instance);
  if (windowClass == nullptr) return FailWith(ERROR_CANNOT_FIND_WND_CLASS, static_cast<HWND>(nullptr));
  Placement placement;
  if (!PlaceWindow(parent, style, &placement)) return nullptr;

  auto window = std::make_shared<Window>();
  window->processId = GetCurrentProcessId();
  window->queue = Station().CurrentQueue();
  window->windowClass = windowClass;
  window->style = style & ~WS_VISIBLE;
  window->exStyle = exStyle;
  window->id = (style & WS_CHILD) != 0 ? reinterpret_cast<LONG_PTR>(menu) : 0;
  window->proc = windowClass->proc;
  window->instance = instance;
  window->parent = placement.parent;
  window->owner = placement.owner;
  window->messageOnly = placement.messageOnly;
  window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
  HWND hwnd = Station().AddWindow(std::move(window));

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

  if (Station().CallProcedure(hwnd, WM_NCCREATE, 0, csParam) == FALSE) {
    Station().CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
    Station().RemoveWindow(hwnd);
    return nullptr;
  }
  if (Station().CallProcedure(hwnd, WM_CREATE, 0, csParam) == -1) {
    DestroyTree(hwnd);
    return nullptr;
  }
  if ((style & WS_VISIBLE) != 0) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<platform::win32::user32::ThreadQueue> self = Station().CurrentQueue();
  bool own = false;
  if (!Station().WithWindow(hwnd, [&](Window& w) { own = w.queue == self; })) {
    return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  if (!own) return FailWith(ERROR_ACCESS_DENIED, FALSE);
  DestroyTree(hwnd);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) {
        std::u16string text = TextOf(cs->lpszName);
        Station().WithWindow(hwnd, [&](Window& w) { w.text = text; });
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      std::u16string text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
      return Station().WithWindow(hwnd, [&](Window& w) { w.text = text; }) ? TRUE : FALSE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      std::u16string text;
      Station().WithWindow(hwnd, [&](Window& w) { text = w.text; });
      platform::CopyText(buffer, wParam, text);
      return static_cast<LRESULT>(platform::TextLength(buffer, wParam));
    }
    case WM_GETTEXTLENGTH: {
      size_t length = 0;
      Station().WithWindow(hwnd, [&](Window& w) { length = w.text.size(); });
      return static_cast<LRESULT>(length);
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
  Window w;
  if (!ReadWindow(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w.proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w.instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w.parent != nullptr ? w.parent : w.owner);
    case GWLP_ID:
      return w.id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w.style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w.exStyle);
    case GWLP_USERDATA:
      return w.userData;
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) {
    return FailWith(ERROR_INVALID_INDEX, LONG_PTR{0});
  }
  LONG_PTR value = 0;
  std::memcpy(&value, w.extra.data() + index, sizeof value);
  return value;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, INT index, LONG_PTR value) {
  if (index == GWLP_WNDPROC && value == 0) {
    platform::VerifierFail("SetWindowLongPtrW(GWLP_WNDPROC) with a null procedure: the next message would crash");
    return FailWith(ERROR_INVALID_PARAMETER, LONG_PTR{0});
  }
  LONG_PTR previous = 0;
  DWORD error = ERROR_SUCCESS;
  DWORD process = GetCurrentProcessId();
  bool found = Station().WithWindow(hwnd, [&](Window& w) {
    auto swap = [&](auto& field) {
      using Field = std::remove_reference_t<decltype(field)>;
      previous = static_cast<LONG_PTR>(field);
      field = static_cast<Field>(value);
    };
    switch (index) {
      case GWLP_WNDPROC:
        if (w.processId != process) {
          error = ERROR_ACCESS_DENIED;
          return;
        }
        previous = reinterpret_cast<LONG_PTR>(w.proc);
        w.proc = reinterpret_cast<WNDPROC>(value);
        return;
      case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(w.instance);
        w.instance = reinterpret_cast<HINSTANCE>(value);
        return;
      case GWLP_HWNDPARENT:
        if (w.parent != nullptr) {
          error = ERROR_INVALID_PARAMETER;
          return;
        }
        previous = reinterpret_cast<LONG_PTR>(w.owner);
        w.owner = reinterpret_cast<HWND>(value);
        return;
      case GWLP_ID:
        return swap(w.id);
      case GWL_STYLE:
        return swap(w.style);
      case GWL_EXSTYLE:
        return swap(w.exStyle);
      case GWLP_USERDATA:
        return swap(w.userData);
      default:
        break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) {
      error = ERROR_INVALID_INDEX;
      return;
    }
    std::memcpy(&previous, w.extra.data() + index, sizeof previous);
    std::memcpy(w.extra.data() + index, &value, sizeof value);
  });
  if (!found) return FailWith(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
  if (error != ERROR_SUCCESS) return FailWith(error, LONG_PTR{0});
  return previous;
}

BOOL IsWindow(HWND hwnd) { return Station().IsWindow(hwnd) ? TRUE : FALSE; }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  Window w;
  if (!ReadWindow(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  if (processId != nullptr) *processId = w.processId;
  return w.queue->ThreadId();
}

BOOL ShowWindow(HWND hwnd, INT command) {
  Window w;
  if (!ReadWindow(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (command < SW_HIDE || command > SW_FORCEMINIMIZE) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  bool wasVisible = (w.style & WS_VISIBLE) != 0;
  bool show = command != SW_HIDE;
  if (show != wasVisible) {
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    Station().WithWindow(hwnd, [&](Window& target) {
      target.style = show ? (target.style | WS_VISIBLE) : (target.style & ~WS_VISIBLE);
    });
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  // Nothing is drawn, so there is never anything to update.
  return Station().IsWindow(hwnd) ? TRUE : FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
}

BOOL IsWindowVisible(HWND hwnd) {
  for (HWND current = hwnd; current != nullptr;) {
    Window w;
    if (!ReadWindow(current, &w) || (w.style & WS_VISIBLE) == 0) return FALSE;
    current = w.parent;
  }
  return hwnd != nullptr ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!Station().IsWindow(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

INT GetWindowTextW(HWND hwnd, LPWSTR text, INT maxCount) {
  if (text != nullptr && maxCount > 0) text[0] = 0;
  if (!Station().IsWindow(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (text == nullptr || maxCount <= 0) return 0;
  return static_cast<INT>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

INT GetWindowTextLengthW(HWND hwnd) {
  if (!Station().IsWindow(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, 0);
  return static_cast<INT>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND GetParent(HWND hwnd) {
  Window w;
  if (!ReadWindow(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  if (w.parent != nullptr) return w.parent;
  return (w.style & WS_POPUP) != 0 ? w.owner : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Window w;
  if (!ReadWindow(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  if (relation != GW_OWNER) {
    platform::VerifierFail("GetWindow relation " + std::to_string(relation) + " is not provided; only GW_OWNER is");
    return FailWith(ERROR_INVALID_PARAMETER, static_cast<HWND>(nullptr));
  }
  return w.owner;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  WindowScope scope = parent == nullptr         ? WindowScope::TopLevel
                      : parent == HWND_MESSAGE  ? WindowScope::MessageOnly
                                                : WindowScope::ChildrenOf;
  if (scope == WindowScope::ChildrenOf && !Station().IsWindow(parent)) {
    return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  }
  return Station().FindWindow(scope, parent, childAfter, className, windowName);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  return FindWindowExW(nullptr, nullptr, className, windowName);
}
}
