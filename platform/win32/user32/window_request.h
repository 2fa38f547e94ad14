// Work on a window of another thread: SetWindowPos, ShowWindow, a style change or an activation
// of another thread's window goes to that thread as one sent message, and the thread does the work
// itself, so that every message of the sequence reaches the window procedure in its own process
// and thread, in order, and what the procedure changes in a WINDOWPOS or STYLESTRUCT takes effect.
// The message is this system's own; it never reaches a window procedure, and it cannot be posted.
#pragma once

#include "user32_types.h"

namespace platform::win32::user32 {

constexpr UINT kWindowRequestMessage = 0x03F0;

enum class WindowRequestKind : ULONG {
  Position = 1,          // SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags)
  Show = 2,              // ShowWindow(hwnd, command)
  SetLong = 3,           // SetWindowLongPtrW(hwnd, index, value) for GWL_STYLE / GWL_EXSTYLE
  Activate = 4,          // SetForegroundWindow(hwnd)
  DeactivateThread = 5,  // the foreground moves to `other` of thread `thread`: the thread's active
                         // window, its windows' WM_ACTIVATEAPP and its focus let go
};

struct WindowRequest {
  WindowRequestKind kind{};
  UINT flags = 0;
  HWND insertAfter = nullptr;
  INT x = 0;
  INT y = 0;
  INT cx = 0;
  INT cy = 0;
  INT command = 0;
  INT index = 0;
  LONG_PTR value = 0;
  HWND other = nullptr;
  DWORD thread = 0;
};

// Sends the request to the thread of `hwnd` and returns its answer; false (last error set) when
// the window or its thread went.
bool SendWindowRequest(HWND hwnd, const WindowRequest& request, LRESULT* answer);

// Runs a request that arrived for `hwnd`, a window of the calling thread; its answer. Data of the
// wrong size does nothing.
LRESULT ServeWindowRequest(HWND hwnd, const void* data, size_t size);

}  // namespace platform::win32::user32
