// The link-notification thread: its hidden "SessionRes" window receives every event of the
// file-transfer library (WM_LINK_EVENT) and the recreate request (WM_LINK_RECREATE), and its loop
// hands each to the main window's handling through a table of message callbacks, the first
// registration of a message number winning.
#pragma once

#include <afxwin.h>

constexpr UINT WM_LINK_EVENT = WM_USER + 1;
constexpr UINT WM_LINK_RECREATE = WM_USER + 2;

using LinkMessageCallback = void (*)(WPARAM wParam, LPARAM lParam);

// The thread procedure; `mainWindow` is the main window object (unused beyond starting).
DWORD WINAPI WndManager(LPVOID mainWindow);
// The "SessionRes" window, or NULL until the thread has made it.
HWND SessionResWindow();
