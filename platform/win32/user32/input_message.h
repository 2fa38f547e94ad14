#pragma once

#include "user32_types.h"

// One message of input as the station hands it to the thread it was routed to (USER_RETRIEVED's
// `input` when its kind is UserRetrievedInput). The thread's user32 finishes it: a mouse message
// is hit-tested (WM_NCHITTEST), may activate its window and set the cursor, and becomes a client
// or non-client message; a keyboard message is ready as it comes.
typedef struct _USER_INPUT_MESSAGE {
  ULONGLONG sequence;  // the input event it came from
  ULONG kind;          // USER_INPUT_KIND
  ULONG flags;         // USER_INPUT_FLAGS
  HWND hwnd;           // mouse: the window under the pointer or the capture; keyboard: the focus
  UINT message;        // mouse: the client-area message (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...)
  WPARAM wParam;       // mouse: the MK_ state (wheels: the delta in the high word); keyboard: the key
  LPARAM lParam;       // keyboard: repeat count, scan code and state bits
  POINT point;         // the pointer on the screen
  DWORD time;          // platform milliseconds
  WCHAR character;     // VK_PACKET: the character typed
  BYTE keyVk;          // the key as the keyboard names it (VK_LSHIFT rather than VK_SHIFT)
  BYTE reserved;
} USER_INPUT_MESSAGE;

enum USER_INPUT_KIND : ULONG { UserInputMouse = 0, UserInputKeyboard = 1 };
enum USER_INPUT_FLAGS : ULONG {
  UserInputCaptured = 1,       // the window has the capture: no hit test, always a client message
  UserInputDisabledWindow = 2, // a disabled top-level window is under the pointer (HTERROR)
};

