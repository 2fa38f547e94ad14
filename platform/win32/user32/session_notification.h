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

#include "user32_types.h"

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
