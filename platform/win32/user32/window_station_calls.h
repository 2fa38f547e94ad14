// The system calls of the computer's window station, which lives in the kernel's process and
// serves every program of the computer: user32 in each process is their client. The station
// keeps windows, classes, atoms, thread queues, sent and posted messages and timers; the client
// runs window procedures, which only ever run in their window's own process, on its thread.
//
// Each call returns a Win32 error code (ERROR_SUCCESS when it succeeded) in its NTSTATUS; a
// pointer into memory the caller has not mapped fails it with STATUS_ACCESS_VIOLATION. Records are
// fixed-size so that the kernel copies them in and out whole.
//
// A procedure pointer (a window's, a class's, a timer's) is kept by the station as an opaque value
// that only the owning process ever calls.
#pragma once

#include "user32_types.h"

// A class name or MAKEINTATOM value.
typedef struct _USER_CLASS_NAME {
  ULONG atom;  // non-zero: the class is named by its atom and `name` is unused
  ULONG present;  // zero: no class given (matches every class where that is allowed)
  WCHAR name[256];
} USER_CLASS_NAME;

typedef struct _USER_CLASS_RECORD {
  USER_CLASS_NAME name;
  HINSTANCE instance;
  UINT style;
  INT classExtra;
  INT windowExtra;
  WNDPROC proc;
} USER_CLASS_RECORD;

typedef struct _USER_WINDOW_CREATE {
  USER_CLASS_NAME className;
  HINSTANCE instance;
  DWORD style;
  DWORD exStyle;
  LONG_PTR id;
  HWND parent;  // child windows only
  HWND owner;   // top-level windows only
  ULONG messageOnly;
} USER_WINDOW_CREATE;

typedef struct _USER_WINDOW_INFO {
  DWORD processId;
  DWORD threadId;
  DWORD style;
  DWORD exStyle;
  HWND parent;
  HWND owner;
  WNDPROC proc;
  ULONG messageOnly;
  ULONG destroying;
  ULONG textLength;
  WCHAR className[256];
} USER_WINDOW_INFO;

// Which windows NtUserListWindows lists.
enum USER_WINDOW_LIST : ULONG { UserListChildren = 0, UserListOwned = 1, UserListTopLevel = 2 };
// Where NtUserFindWindow looks.
enum USER_WINDOW_SCOPE : ULONG { UserScopeTopLevel = 0, UserScopeMessageOnly = 1, UserScopeChildren = 2 };
// Where NtUserPostMessage posts.
enum USER_POST_TARGET : ULONG { UserPostWindow = 0, UserPostThread = 1, UserPostTopLevel = 2, UserPostQuit = 3 };

// How a sent message's data reaches the receiver: its lParam points at the receiver's copy; a
// COPYDATASTRUCT's lpData is pointed at the bytes after it.
enum USER_DATA_KIND : ULONG { UserDataNone = 0, UserDataPlain = 1, UserDataCopyData = 2 };

typedef struct _USER_SENT_MESSAGE {
  ULONGLONG id;
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  ULONG dataKind;
  ULONG dataSize;
} USER_SENT_MESSAGE;

enum USER_SEND_FLAGS : ULONG { UserSendBlock = 1, UserSendAbortIfHung = 2 };

typedef struct _USER_SEND_REQUEST {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  ULONG flags;
  ULONGLONG timeoutMs;  // ~0: none
  const void* data;     // the sender's bytes, copied at send time
  ULONG dataSize;
  ULONG dataKind;
} USER_SEND_REQUEST;

// What a send comes back with: the answer; a failure; the window is the caller's own (it calls
// the procedure itself); or a message sent to the caller that it serves (then answers with
// NtUserAnswerSent) before it waits on with NtUserWaitSentAnswer(token).
enum USER_SEND_OUTCOME : ULONG { UserSendAnswered = 0, UserSendFailed = 1, UserSendCallHere = 2, UserSendServe = 3 };

typedef struct _USER_SEND_REPLY {
  ULONG outcome;
  DWORD error;
  LRESULT result;
  ULONGLONG token;
  USER_SENT_MESSAGE serve;
} USER_SEND_REPLY;

typedef struct _USER_RETRIEVE {
  HWND hwnd;
  UINT first;
  UINT last;
  ULONG remove;
  ULONG wait;
} USER_RETRIEVE;

enum USER_RETRIEVED_KIND : ULONG { UserRetrievedNothing = 0, UserRetrievedMessage = 1, UserRetrievedSent = 2 };

typedef struct _USER_RETRIEVED {
  ULONG kind;
  MSG message;
  USER_SENT_MESSAGE sent;
} USER_RETRIEVED;

extern "C" {
NTSTATUS NtUserRegisterMessage(LPCWSTR name, UINT* id);
NTSTATUS NtUserRegisterClass(const USER_CLASS_RECORD* record, ATOM* atom);
NTSTATUS NtUserUnregisterClass(const USER_CLASS_NAME* name, HINSTANCE instance);

NTSTATUS NtUserCreateWindow(const USER_WINDOW_CREATE* create, HWND* hwnd);
// Marks the window as being destroyed (and hidden); `already` tells that it was.
NTSTATUS NtUserBeginDestroyWindow(HWND hwnd, ULONG* already);
NTSTATUS NtUserRemoveWindow(HWND hwnd);
NTSTATUS NtUserQueryWindow(HWND hwnd, USER_WINDOW_INFO* info);
// GetWindowLongPtrW / SetWindowLongPtrW on the station's record (window bytes included).
NTSTATUS NtUserGetWindowLong(HWND hwnd, INT index, LONG_PTR* value);
NTSTATUS NtUserSetWindowLong(HWND hwnd, INT index, LONG_PTR value, LONG_PTR* previous);
// The window's text as the station keeps it, NUL-terminated within `capacity` units; `length`
// gets the units copied.
NTSTATUS NtUserGetWindowText(HWND hwnd, LPWSTR buffer, ULONG capacity, ULONG* length);
NTSTATUS NtUserSetWindowText(HWND hwnd, LPCWSTR text);
// Up to `capacity` windows; `count` gets how many there are in all.
NTSTATUS NtUserListWindows(ULONG list, HWND hwnd, HWND* buffer, ULONG capacity, ULONG* count);
NTSTATUS NtUserFindWindow(ULONG scope, HWND parent, HWND after, const USER_CLASS_NAME* className, LPCWSTR title,
                          HWND* found);

NTSTATUS NtUserPostMessage(ULONG target, ULONG_PTR to, UINT message, WPARAM wParam, LPARAM lParam);
NTSTATUS NtUserSendMessage(const USER_SEND_REQUEST* request, USER_SEND_REPLY* reply);
NTSTATUS NtUserWaitSentAnswer(ULONGLONG token, USER_SEND_REPLY* reply);
NTSTATUS NtUserRetrieveMessage(const USER_RETRIEVE* request, USER_RETRIEVED* retrieved);
// The data of a sent message the caller is serving, into its own copy.
NTSTATUS NtUserTakeSentData(ULONGLONG sent, PVOID buffer, ULONG size);
NTSTATUS NtUserAnswerSent(ULONGLONG sent, ULONG delivered, LRESULT result);

NTSTATUS NtUserSetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, UINT_PTR* result);
NTSTATUS NtUserKillTimer(HWND hwnd, UINT_PTR id);
// ERROR_SUCCESS when the caller's thread has the timer (hwnd, id) with procedure `proc`.
NTSTATUS NtUserIsTimerProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc);
// The message filter of integrity levels (WindowStation::ChangeMessageFilter).
NTSTATUS NtUserChangeMessageFilter(HWND hwnd, UINT message, ULONG action);
}
