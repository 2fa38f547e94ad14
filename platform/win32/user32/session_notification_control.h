// The platform's own controls beside the Windows interface of session_notification.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "session_notification.h"

namespace platform::win32::user32 {

constexpr DWORD kConsoleSessionId = 1;
constexpr ULONGLONG kSessionAnswerTimeoutMs = 5000;

class SessionNotifications {
 public:
  // Enters `hwnd` (a window) for the changes of its own session or of every session; registering
  // again changes the choice. Sets `error` and returns false for a bad window or flag.
  static bool Register(HWND hwnd, DWORD flags, DWORD* error);
  // False (with `error`) when `hwnd` was not registered.
  static bool Unregister(HWND hwnd, DWORD* error);
};

class SessionControl {
 public:
  // Sends WM_WTSSESSION_CHANGE (event, sessionId) to every registered window that asked for
  // `sessionId`'s changes: all-sessions windows always, this-session windows when it is the console
  // session. Registrations of windows that are gone are dropped.
  static void ChangeSession(WPARAM event, DWORD sessionId = kConsoleSessionId);

  // Ends the session (`flags`: ENDSESSION_* or 0 for a shutdown): WM_QUERYENDSESSION to the
  // top-level windows one after the other until one answers FALSE, then WM_ENDSESSION to each
  // window that agreed, wParam TRUE when all agreed (the session ends) and FALSE when one refused
  // (it goes on). With ENDSESSION_CRITICAL every window is asked but none can refuse. Returns
  // whether the session ends.
  static bool EndSession(LPARAM flags);
};

}  // namespace platform::win32::user32
