#include "timer.h"

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "window_station.h"

using platform::win32::user32::WindowStation;

extern "C" {

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC timerProc) {
  DWORD error = ERROR_SUCCESS;
  UINT_PTR id = WindowStation::OfComputer().SetTimer(hwnd, idEvent, elapseMs, timerProc, &error);
  if (id == 0) SetLastError(error);
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
  return WindowStation::OfComputer().KillTimer(hwnd, idEvent) ? TRUE : FALSE;
}
}
