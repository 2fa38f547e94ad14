// Windows without drawing: creation and destruction, the default procedure, window data, text,
// relations and searching. Geometry, stacking, showing and activation have headers of their own,
// included here.
//
// CreateWindowExW sends, in this order:
//   WM_GETMINMAXINFO                 overlapped and thick-frame windows; the size is kept within
//                                    the tracking sizes;
//   WM_NCCREATE, WM_NCCALCSIZE(FALSE, RECT*), WM_CREATE;
//   a child: WM_SIZE, WM_MOVE (a top-level window has them at its first show);
//   WS_MINIMIZE / WS_MAXIMIZE: the state change (window_position.h), without showing;
//   WS_VISIBLE: the ShowWindow sequence (an overlapped window given x CW_USEDEFAULT shows with y
//                                    as its show command when y is one other than SW_HIDE);
//   a child without WS_EX_NOPARENTNOTIFY: WM_PARENTNOTIFY(WM_CREATE | id << 16, child) to its
//                                    parent and up its chain of ancestors the same way.
// An overlapped window always has a caption (WS_CAPTION | WS_CLIPSIBLINGS are added).
//
// DestroyWindow, on the window's own thread:
//   WM_PARENTNOTIFY(WM_DESTROY | id << 16, child) up the ancestors, as at creation;
//   a visible window hides: WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED (SWP_HIDEWINDOW);
//   its owned windows are destroyed, each with this whole sequence;
//   the active window hands activation on (window_activation.h), a window with the focus inside
//   it loses it (WM_KILLFOCUS);
//   WM_DESTROY to the window, then to each child, parent before children;
//   WM_NCDESTROY to the children first, the window last; then the handle is gone.
// GWL_STYLE and GWL_EXSTYLE changes through SetWindowLongPtrW send WM_STYLECHANGING(index,
// STYLESTRUCT*), whose styleNew the procedure may change, then WM_STYLECHANGED.
#pragma once

#include "painting.h"
#include "user32_types.h"
#include "window_activation.h"
#include "window_geometry.h"
#include "window_position.h"
#include "window_properties.h"
#include "window_tree.h"

extern "C" {
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                     INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND hwnd);
LRESULT CALLBACK DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, INT index);
LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, INT index, LONG_PTR value);
BOOL WINAPI IsWindow(HWND hwnd);
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text);
INT WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, INT maxCount);
INT WINAPI GetWindowTextLengthW(HWND hwnd);
HWND WINAPI GetParent(HWND hwnd);
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND WINAPI FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
}
