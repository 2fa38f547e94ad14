// Session notifications and the end of a session: the windows that wtsapi32's
// WTSRegisterSessionNotification enters here, WM_WTSSESSION_CHANGE to them when the computer's
// session changes state (connected, locked, logged off ...), and WM_QUERYENDSESSION /
// WM_ENDSESSION to every top-level window when the session ends.
//
// The computer has one interactive session, the console session kConsoleSessionId, that all its
// programs run in. SessionControl is what the computer (and tests) call to change it; the windows
// are reached through their own threads, as sent messages are, each window within
// kSessionAnswerTimeoutMs (a window that does not answer in time counts as agreeing).
#pragma once

#include "platform/win32/user32/user32_types.h"

// WM_WTSSESSION_CHANGE events (wParam); lParam is the session id.
constexpr WPARAM WTS_CONSOLE_CONNECT = 0x1;
constexpr WPARAM WTS_CONSOLE_DISCONNECT = 0x2;
constexpr WPARAM WTS_REMOTE_CONNECT = 0x3;
constexpr WPARAM WTS_REMOTE_DISCONNECT = 0x4;
constexpr WPARAM WTS_SESSION_LOGON = 0x5;
constexpr WPARAM WTS_SESSION_LOGOFF = 0x6;
constexpr WPARAM WTS_SESSION_LOCK = 0x7;
constexpr WPARAM WTS_SESSION_UNLOCK = 0x8;
constexpr WPARAM WTS_SESSION_REMOTE_CONTROL = 0x9;

// WTSRegisterSessionNotification flags.
constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;
constexpr DWORD NOTIFY_FOR_ALL_SESSIONS = 1;

// WM_QUERYENDSESSION / WM_ENDSESSION lParam flags (0: the computer shuts down or restarts).
constexpr LPARAM ENDSESSION_CLOSEAPP = 0x00000001;
constexpr LPARAM ENDSESSION_CRITICAL = 0x40000000;
constexpr LPARAM ENDSESSION_LOGOFF = static_cast<LPARAM>(0x80000000u);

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
