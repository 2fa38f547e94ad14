#include "timer.h"

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "window_station_calls.h"


extern "C" {

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC timerProc) {
  UINT_PTR id = 0;
  NTSTATUS error = NtUserSetTimer(hwnd, idEvent, elapseMs, timerProc, &id);
  if (error != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(error));
  return error == ERROR_SUCCESS ? id : 0;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR idEvent) {
  return NtUserKillTimer(hwnd, idEvent) == ERROR_SUCCESS ? TRUE : FALSE;
}
}
