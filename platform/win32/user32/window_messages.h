// Messages: posting, sending between threads, retrieving and dispatching, quitting, registered
// messages.
//
// A message sent to a window of another thread waits until that thread serves it, which it does
// only inside GetMessageW, PeekMessageW, SendMessageW or SendMessageTimeoutW; a thread waiting
// for the answer to its own send serves messages sent to it meanwhile. PeekMessageW's PM_QS_
// options limit what it retrieves (posted, input, paint, timers); the sent messages waiting it
// serves whatever they say, so PM_QS_SENDMESSAGE serves them and retrieves nothing. Data carried
// by WM_COPYDATA is copied for the receiver and is valid only during its call. WM_QUIT comes after
// every posted message that was there before it.
//
// Windows of other programs of the computer take messages the same way. Into another process
// WM_COPYDATA and WM_SETTEXT carry their data by value; a send of another message whose
// parameters point into the sender's memory fails with ERROR_INVALID_PARAMETER, and posting any
// such message fails with ERROR_MESSAGE_SYNC_ONLY.
#pragma once

#include "user32_types.h"

// The message filter of integrity levels: what a window or a program lets in from programs of
// lower integrity (everything else from them is dropped, with ERROR_ACCESS_DENIED to the sender).
#define MSGFLT_ADD 1
#define MSGFLT_REMOVE 2
#define MSGFLT_RESET 0
#define MSGFLT_ALLOW 1
#define MSGFLT_DISALLOW 2

typedef struct tagCHANGEFILTERSTRUCT {
  DWORD cbSize;
  DWORD ExtStatus;
} CHANGEFILTERSTRUCT, *PCHANGEFILTERSTRUCT;

extern "C" {
BOOL WINAPI ChangeWindowMessageFilter(UINT message, DWORD dwFlag);
BOOL WINAPI ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT pChangeFilterStruct);
BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result);
BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
VOID WINAPI PostQuitMessage(INT exitCode);
UINT WINAPI RegisterWindowMessageW(LPCWSTR name);
}
