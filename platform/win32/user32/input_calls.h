// The window station's system calls of input: SendInput's events into the computer's system input
// queue, the keyboard's state, the pointer (position, clipping, capture, the cursor shown), hit
// testing by position, mouse tracking, the input settings and the foreground lock. Like the other
// station calls (window_station_calls.h) each returns a Win32 error code in its NTSTATUS.
#pragma once

#include "input_types.h"
#include "window_station_calls.h"

// Where NtUserCursor's operations read and write.
typedef struct _USER_CURSOR_ARGS {
  POINT point;
  RECT rect;
  HCURSOR cursor;
  LONG count;
  ULONG flags;
} USER_CURSOR_ARGS;

enum USER_CURSOR_OPERATION : ULONG {
  UserCursorGetPosition = 0,  // point
  UserCursorSetPosition = 1,  // point (clipped); the pointer moves as if the mouse had moved it
  UserCursorGetClip = 2,      // rect
  UserCursorSetClip = 3,      // rect; flags 0: no clipping (the whole screen)
  UserCursorSet = 4,          // cursor (the calling thread's); gets the previous one
  UserCursorGet = 5,          // cursor (the calling thread's)
  UserCursorShow = 6,         // flags 1 show, 0 hide; count gets the thread's new display count
  UserCursorInfo = 7,         // the cursor shown on the screen: cursor, point, flags CURSOR_SHOWING
};

// One touch screen (NtUserTouchScreen).
typedef struct _USER_TOUCH_ARGS {
  ULONG index;   // UserTouchDevice: which one, from 0
  ULONG handle;  // the device's pointer-device handle value, never 0
  RECT logical;  // the device's X and Y logical ranges (right and bottom are the maxima)
  RECT area;     // the screen area its contacts land in
  ULONG maxContacts;
  WCHAR product[128];
  ULONG targetId;  // UserTouchMap: the monitor's display-configuration target
  WCHAR link[200];  // UserTouchDevice: the collection's interface link ("\??\HID#...")
} USER_TOUCH_ARGS;

// What a program broadcasts as WM_WININICHANGE's text when it changed the registry's digitizer
// mappings; user32 then has them read again (UserTouchReadMappings) before the broadcast.
inline constexpr char16_t kDigitizerMappingChanged[] = u"TabletPCDigitizerMappingChanged";

enum USER_TOUCH_OPERATION : ULONG {
  UserTouchDevice = 0,        // in index; out the device, ERROR_NO_MORE_ITEMS past the last
  UserTouchMap = 1,           // in handle and targetId; ERROR_INVALID_HANDLE for no such device
  UserTouchReadMappings = 2,  // the registry's mappings are read again
};

// A hit test by screen position. `parent` null searches the whole screen (top-level windows and
// into their children); otherwise only `parent`'s direct children (ChildWindowFromPointEx, the
// point in the parent's client coordinates). `below` non-null: the next window after it in the
// order of hit testing (the window below it at the point), for HTTRANSPARENT.
typedef struct _USER_POINT_QUERY {
  POINT point;
  HWND parent;
  HWND below;
  ULONG flags;  // CWP_ flags, and USER_POINT_FLAGS
} USER_POINT_QUERY;

enum USER_POINT_FLAGS : ULONG {
  UserPointChildOnly = 0x100,   // ChildWindowFromPointEx
  UserPointSameThread = 0x200,  // only windows of the calling thread
};

// System input settings (NtUserInputSetting).
enum USER_INPUT_SETTING : ULONG {
  UserSettingDoubleClickTime = 0,  // milliseconds, 500 unless set
  UserSettingHoverTime = 1,        // milliseconds, 400 unless set
  UserSettingCaretBlinkTime = 2,   // milliseconds, 530 unless set
};

// The foreground lock (NtUserForeground).
enum USER_FOREGROUND_OPERATION : ULONG {
  UserForegroundMayTake = 0,  // answer 1 when the caller may make `hwnd` the foreground window;
                              // 0, and a flash request recorded for `hwnd`, when it may not
  UserForegroundAllow = 1,    // AllowSetForegroundWindow(value)
  UserForegroundLock = 2,     // LockSetForegroundWindow(value)
};

// One raw input record as the station keeps it for a WM_INPUT, for GetRawInputData.
typedef struct _USER_RAW_INPUT {
  ULONG type;     // RIM_TYPEMOUSE or RIM_TYPEKEYBOARD
  ULONG size;     // of the record in `data`
  WPARAM wParam;  // RIM_INPUT or RIM_INPUTSINK
  WCHAR device[256];  // the device's interface, "\??\..."
  UCHAR data[24];     // a RAWKEYBOARD or RAWMOUSE
} USER_RAW_INPUT;

extern "C" {
// Takes `count` events into the system input queue, in order; `accepted` gets how many.
NTSTATUS NtUserSendInput(const INPUT* inputs, ULONG count, ULONG* accepted);
// The calling thread's key state (kind 0, GetKeyState) or the keyboard's (kind 1,
// GetAsyncKeyState, which clears the key's "pressed since" bit).
NTSTATUS NtUserKeyState(ULONG kind, ULONG vk, SHORT* state);
// Reads (`set` 0) or sets the calling thread's 256 key states.
NTSTATUS NtUserKeyboardState(ULONG set, BYTE* keys);
NTSTATUS NtUserCursor(ULONG operation, const USER_CURSOR_ARGS* in, USER_CURSOR_ARGS* out);
// The touch screens the touch client reads (touch_screen_input.h); operations USER_TOUCH_OPERATION.
NTSTATUS NtUserTouchScreen(ULONG operation, const USER_TOUCH_ARGS* in, USER_TOUCH_ARGS* out);
// Reads (`set` 0) or sets the mouse capture; `hwnd` null with `set` releases it. `previous` gets
// the capture window before (null when it was not the calling thread's).
NTSTATUS NtUserCapture(ULONG set, HWND hwnd, HWND* previous);
NTSTATUS NtUserWindowFromPoint(const USER_POINT_QUERY* query, HWND* found);
// TrackMouseEvent for a window of the calling thread; with TME_QUERY `out` gets what is tracked.
NTSTATUS NtUserTrackMouse(const TRACKMOUSEEVENT* in, TRACKMOUSEEVENT* out);
NTSTATUS NtUserInputSetting(ULONG which, ULONG set, ULONG value, ULONG* current);
NTSTATUS NtUserForeground(ULONG operation, HWND hwnd, DWORD value, ULONG* answer);
// Registers (or, RIDEV_REMOVE, ends) the calling thread's raw input of the given usages.
NTSTATUS NtUserRegisterRawInput(const RAWINPUTDEVICE* devices, ULONG count);
// The record of a WM_INPUT's handle; ERROR_INVALID_HANDLE when the station no longer has it.
NTSTATUS NtUserRawInputData(HRAWINPUT handle, USER_RAW_INPUT* out);
// Shares (or stops sharing) the key state and the cursor of two threads' queues.
NTSTATUS NtUserAttachThreadInput(DWORD from, DWORD to, ULONG attach);
}
