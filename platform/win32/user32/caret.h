// The caret: one per thread, owned by a window of the thread, kept as state (drawing it comes with
// the drawing of windows). CreateCaret replaces the thread's caret and starts it hidden (hide count
// 1); ShowCaret and HideCaret count down and up, and it shows at 0; SetCaretPos places it in its
// window's client coordinates; DestroyCaret (or its window going) removes it. The blink time is
// the computer's (530 ms unless set).
#pragma once

#include "user32_types.h"

struct HBITMAP__;
typedef HBITMAP__* HBITMAP;

extern "C" {
BOOL WINAPI CreateCaret(HWND hwnd, HBITMAP bitmap, INT width, INT height);
BOOL WINAPI DestroyCaret();
BOOL WINAPI SetCaretPos(INT x, INT y);
BOOL WINAPI GetCaretPos(LPPOINT point);
BOOL WINAPI ShowCaret(HWND hwnd);
BOOL WINAPI HideCaret(HWND hwnd);
UINT WINAPI GetCaretBlinkTime();
BOOL WINAPI SetCaretBlinkTime(UINT ms);
}

namespace platform::win32::user32 {

// The calling thread's caret as it is: its window (null: none), place, size and whether it shows.
struct CaretState {
  HWND hwnd = nullptr;
  POINT position{};
  SIZE size{};
  INT hideCount = 0;
  bool Visible() const { return hwnd != nullptr && hideCount == 0; }
};
CaretState ThreadCaret();

}  // namespace platform::win32::user32
