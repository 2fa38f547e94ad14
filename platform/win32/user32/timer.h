// Timers of the calling thread, on the platform clock. A due timer yields WM_TIMER when its
// thread's queue holds nothing else; each timer has at most one WM_TIMER pending.
#pragma once

#include "user32_types.h"

extern "C" {
UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC timerProc);
BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR idEvent);
}
