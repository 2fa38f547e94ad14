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

#include "input_message.h"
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
  HBRUSH background;  // hbrBackground: a brush of the registering process, or COLOR_x + 1
  HCURSOR cursor;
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
  RECT rect;  // the window rectangle, in the parent's client coordinates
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
  UINT classStyle;
  HBRUSH classBackground;
  HCURSOR classCursor;
} USER_WINDOW_INFO;

// The table of the windows' published records (window_records.h) as NtUserMapWindowRecords hands
// it out: its memory file, the caller's own descriptor to map read-only and close, and its slots.
typedef struct _USER_WINDOW_RECORDS {
  LONG descriptor;
  ULONG slots;
} USER_WINDOW_RECORDS;

// Where a window is and how it shows, as the station keeps it. The window and client rectangles
// are in the parent's client coordinates (screen coordinates for a top-level window); `origin` is
// where the parent's client area is on the screen.
typedef struct _USER_WINDOW_PLACE {
  RECT window;
  RECT client;
  POINT origin;
  RECT normal;  // the restore rectangle, in the same coordinates
  POINT minPosition;
  POINT maxPosition;
  ULONG showState;  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
  ULONG flags;      // USER_PLACE_FLAGS
} USER_WINDOW_PLACE;

enum USER_PLACE_FLAGS : ULONG {
  UserPlaceRestoreToMaximized = 1,  // a minimised window that was maximised before
  UserPlaceSizeMovePending = 2,     // WM_SIZE and WM_MOVE have not been sent since creation
};

// What NtUserSetWindowPlace changes (USER_PLACE_CHANGE bits in `what`).
typedef struct _USER_WINDOW_PLACE_CHANGE {
  ULONG what;
  RECT window;
  RECT client;
  HWND insertAfter;  // HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a sibling
  ULONG ownerZOrder;  // non-zero: owned windows move with their owner
  ULONG showState;
  RECT normal;
  POINT minPosition;
  POINT maxPosition;
  ULONG flags;  // USER_PLACE_FLAGS
  UINT positionFlags;  // the SWP_ flags of the SetWindowPos that commits, for what it repaints
} USER_WINDOW_PLACE_CHANGE;

enum USER_PLACE_CHANGE : ULONG {
  UserChangeRects = 1,
  UserChangeZOrder = 2,
  UserChangeShow = 4,
  UserChangeHide = 8,
  UserChangeState = 16,
  UserChangeNormal = 32,
  UserChangeFlags = 64,
  UserChangeMinMaxPositions = 128,
};

// A window property: its name (a string, or an atom given as MAKEINTATOM) and its value.
typedef struct _USER_PROP_ENTRY {
  USER_CLASS_NAME name;
  HANDLE value;
} USER_PROP_ENTRY;

enum USER_PROP_OPERATION : ULONG { UserPropSet = 0, UserPropGet = 1, UserPropRemove = 2 };

// Which activation record NtUserActivation reads or sets: the calling thread's active or focus
// window, or the computer's foreground window.
enum USER_ACTIVATION : ULONG { UserActivationActive = 0, UserActivationFocus = 1, UserActivationForeground = 2 };

// Which windows NtUserListWindows lists.
// Children and owned windows come in z-order, the topmost first; top-level windows in the order
// of their creation (UserListTopLevel: broadcasts go out in it) or in z-order.
enum USER_WINDOW_LIST : ULONG {
  UserListChildren = 0,
  UserListOwned = 1,
  UserListTopLevel = 2,
  UserListTopLevelZOrder = 3,
};
// ---- painting (window_station_paint.cpp) ----
// What a window owes in painting (NtUserTakePaint's `state`).
enum USER_PAINT_STATE : ULONG {
  UserPaintUpdate = 1,    // the update region is not empty
  UserPaintErase = 2,     // WM_ERASEBKGND is owed
  UserPaintFrame = 4,     // WM_NCPAINT is owed
  UserPaintInternal = 8,  // an internal WM_PAINT is owed (RDW_INTERNALPAINT)
};
// What NtUserTakePaint takes from the window (0: it only reads).
enum USER_PAINT_TAKE : ULONG {
  UserTakeUpdate = 1,  // the update region, its erasing and the internal paint: BeginPaint
  UserTakeErase = 2,
  UserTakeFrame = 4,
};
// The most rectangles a region crosses the system calls with.
constexpr ULONG kUserRegionRectLimit = 4096;

// Where NtUserFindWindow looks.
enum USER_WINDOW_SCOPE : ULONG { UserScopeTopLevel = 0, UserScopeMessageOnly = 1, UserScopeChildren = 2 };
// Where NtUserPostMessage posts.
enum USER_POST_TARGET : ULONG { UserPostWindow = 0, UserPostThread = 1, UserPostTopLevel = 2, UserPostQuit = 3 };

// How a sent message's data reaches the receiver: its lParam points at the receiver's copy; a
// COPYDATASTRUCT's lpData is pointed at the bytes after it. UserDataLowLevelHook is the station's
// own call of a low-level hook (hooks.h): no window, the message the event makes in wParam, the
// hook's handle in lParam, the hook structure as the data.
enum USER_DATA_KIND : ULONG { UserDataNone = 0, UserDataPlain = 1, UserDataCopyData = 2, UserDataLowLevelHook = 3 };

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
  ULONG kinds;  // QS_ bits of what to look at beyond sent messages; 0: everything
} USER_RETRIEVE;

// What the queue of a thread waiting on it beside kernel objects holds.
typedef struct _USER_WAKE_STATE {
  ULONG ready;        // something of the kinds asked for is there
  ULONG timerDueMs;   // milliseconds until the next timer is due; 0xFFFFFFFF: no timer
} USER_WAKE_STATE;

// UserRetrievedInput: a message of mouse or keyboard input (`input`) for the thread to finish.
enum USER_RETRIEVED_KIND : ULONG {
  UserRetrievedNothing = 0,
  UserRetrievedMessage = 1,
  UserRetrievedSent = 2,
  UserRetrievedInput = 3,
};

typedef struct _USER_RETRIEVED {
  ULONG kind;
  MSG message;
  USER_SENT_MESSAGE sent;
  USER_INPUT_MESSAGE input;
} USER_RETRIEVED;

extern "C" {
NTSTATUS NtUserRegisterMessage(LPCWSTR name, UINT* id);
NTSTATUS NtUserRegisterClass(const USER_CLASS_RECORD* record, ATOM* atom);
NTSTATUS NtUserUnregisterClass(const USER_CLASS_NAME* name, HINSTANCE instance);

NTSTATUS NtUserCreateWindow(const USER_WINDOW_CREATE* create, HWND* hwnd);
// Marks the window as being destroyed; `already` tells that it was.
NTSTATUS NtUserBeginDestroyWindow(HWND hwnd, ULONG* already);
NTSTATUS NtUserRemoveWindow(HWND hwnd);
NTSTATUS NtUserQueryWindow(HWND hwnd, USER_WINDOW_INFO* info);
// The table of the windows' published records; ERROR_NOT_ENOUGH_MEMORY when the station has none
// or its file cannot be handed over.
NTSTATUS NtUserMapWindowRecords(USER_WINDOW_RECORDS* records);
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
// Attaches the event `event` (null: detaches the one attached) to the caller's queue, to be set
// on every change of it, and tells what the queue holds of `kinds` (WindowStation::WatchQueue).
NTSTATUS NtUserWatchQueue(HANDLE event, ULONG kinds, USER_WAKE_STATE* state);

NTSTATUS NtUserSetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, UINT_PTR* result);
NTSTATUS NtUserKillTimer(HWND hwnd, UINT_PTR id);
// ERROR_SUCCESS when the caller's thread has the timer (hwnd, id) with procedure `proc`.
NTSTATUS NtUserIsTimerProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc);
// The message filter of integrity levels (WindowStation::ChangeMessageFilter).
NTSTATUS NtUserChangeMessageFilter(HWND hwnd, UINT message, ULONG action);

// The window manager's records: geometry, z-order and show state. The client runs the message
// sequences and commits each change here.
NTSTATUS NtUserGetWindowPlace(HWND hwnd, USER_WINDOW_PLACE* place);
NTSTATUS NtUserSetWindowPlace(HWND hwnd, const USER_WINDOW_PLACE_CHANGE* change);
// Reads (`set` zero) or sets an activation record; `previous` gets the value before.
NTSTATUS NtUserActivation(ULONG kind, ULONG set, HWND hwnd, HWND* previous);
// Makes `parent` (null: the desktop) the window's parent; the window keeps its place on screen.
NTSTATUS NtUserSetParent(HWND hwnd, HWND parent, HWND* previous);
// A GetSystemMetrics value.
NTSTATUS NtUserGetSystemMetric(INT index, INT* value);
// Sets, reads or removes a property of a window (USER_PROP_OPERATION); `result` gets the value it
// had. Only the window's own process sets or removes; ERROR_NOT_FOUND when it has none by that name.
NTSTATUS NtUserProp(ULONG operation, HWND hwnd, const USER_CLASS_NAME* name, HANDLE value, HANDLE* result);
// Up to `capacity` of the window's properties; `count` gets how many it has.
NTSTATUS NtUserListProps(HWND hwnd, USER_PROP_ENTRY* buffer, ULONG capacity, ULONG* count);

// ---- painting ----
// The invalidation and validation of RedrawWindow (its RDW_ flags) on the window and, by those
// flags and WS_CLIPCHILDREN, its children; `hasArea` zero: the whole client area, else the union
// of `count` rectangles in client coordinates. Any program may invalidate any window. A null
// window is every top-level window.
NTSTATUS NtUserRedrawWindow(HWND hwnd, ULONG flags, ULONG hasArea, const RECT* rects, ULONG count);
// Reads what the window owes (USER_PAINT_STATE in `state`, its update region's rectangles in
// client coordinates) and takes what `take` names (USER_PAINT_TAKE; only the window's own thread
// takes). When the region has more than `capacity` rectangles, `count` gets how many and nothing
// is taken (ERROR_MORE_DATA).
NTSTATUS NtUserTakePaint(HWND hwnd, ULONG take, RECT* rects, ULONG capacity, ULONG* count, ULONG* state);
// What of the window shows, in its client coordinates (`windowOrigin` zero) or its window
// coordinates: within its ancestors' client areas, less the siblings above it where it or an
// ancestor has WS_CLIPSIBLINGS and less its children with WS_CLIPCHILDREN. Empty when it or an
// ancestor is hidden. `count` as for NtUserTakePaint (ERROR_MORE_DATA).
NTSTATUS NtUserGetVisibleRegion(HWND hwnd, ULONG windowOrigin, RECT* rects, ULONG capacity, ULONG* count);
}
