// WTSRegisterSessionNotification and WTSUnRegisterSessionNotification: a window asks for
// WM_WTSSESSION_CHANGE when its own session (NOTIFY_FOR_THIS_SESSION) or any session
// (NOTIFY_FOR_ALL_SESSIONS) changes state. The registrations and the messages are user32's
// (platform/win32/user32/session_notification.h); the computer changes the session through its
// SessionControl.
#pragma once

#include "../user32/session_notification.h"

extern "C" {
// FALSE with ERROR_INVALID_WINDOW_HANDLE for no window, ERROR_INVALID_PARAMETER for another flag.
BOOL WINAPI WTSRegisterSessionNotification(HWND hWnd, DWORD dwFlags);
// FALSE with ERROR_INVALID_PARAMETER when the window was not registered.
BOOL WINAPI WTSUnRegisterSessionNotification(HWND hWnd);
}
