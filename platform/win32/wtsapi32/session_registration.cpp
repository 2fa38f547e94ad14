#include "session_registration.h"

#include "../kernel32/last_error.h"
#include "../user32/session_notification_control.h"

using platform::win32::user32::SessionNotifications;

extern "C" {

BOOL WINAPI WTSRegisterSessionNotification(HWND hWnd, DWORD dwFlags) {
  DWORD error = 0;
  if (SessionNotifications::Register(hWnd, dwFlags, &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}

BOOL WINAPI WTSUnRegisterSessionNotification(HWND hWnd) {
  DWORD error = 0;
  if (SessionNotifications::Unregister(hWnd, &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}
}
