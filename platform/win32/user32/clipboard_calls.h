// The window station's system call of the clipboard, one per computer and shared by all its
// programs (clipboard_store.h keeps it in the kernel's process). Like the other station calls
// (window_station_calls.h) it returns a Win32 error code in its NTSTATUS.
//
// NtUserClipboard(operation, in, out, data, size): `in` says what the operation is about, `out`
// gets what it tells back; `data` carries a format's bytes in (UserClipboardSet) or out
// (UserClipboardGet, and the UTF-16 name of UserClipboardFormatName), `size` the buffer's bytes.
#pragma once

#include "window_station_calls.h"

typedef struct _USER_CLIPBOARD_ARGS {
  HWND hwnd;       // in: the window the operation names (opener, viewer, listener, ...);
                   // out: the window the clipboard is open with
  HWND next;       // in: ChangeChain's window after `hwnd`; out: the window the operation names
                   // back (Empty: the owner before; SetViewer: the first viewer before;
                   // ChangeChain: the viewer to send WM_CHANGECBCHAIN, null for none)
  UINT format;     // the clipboard format
  ULONG flags;     // USER_CLIPBOARD_FLAGS
  ULONG dataSize;  // Get: the bytes of the data (more than `size`: ERROR_MORE_DATA); Name: units
  ULONG outcome;   // Get: USER_CLIPBOARD_OUTCOME
  UINT source;     // Get (UserClipboardSynthesize): the format the data is made from
  DWORD sequence;  // the clipboard's sequence number after the operation
  HWND owner;      // out: the owner after the operation
  HWND viewer;     // out: the first window of the viewer chain after the operation
  ULONG changed;   // Close: the contents changed while the clipboard was open
  ULONG count;     // Available: 1 when the format is there; Count: the formats; OwnerLeaving: delayed
                   // ones; State: 1 when the caller has the clipboard open
} USER_CLIPBOARD_ARGS;

enum USER_CLIPBOARD_OPERATION : ULONG {
  UserClipboardOpen = 0,
  UserClipboardClose = 1,
  UserClipboardEmpty = 2,
  UserClipboardSet = 3,
  UserClipboardGet = 4,
  UserClipboardAvailable = 5,
  UserClipboardCount = 6,
  UserClipboardEnumerate = 7,   // the format after `format` (0: the first) in `format`; 0 at the end
  UserClipboardState = 8,       // owner, opener (in `hwnd`), first viewer and sequence number
  UserClipboardSetViewer = 9,
  UserClipboardChangeChain = 10,
  UserClipboardAddListener = 11,
  UserClipboardRemoveListener = 12,
  UserClipboardFormatName = 13,
  UserClipboardOwnerLeaving = 14,  // `hwnd` is about to go: how many delayed formats it owes
};

enum USER_CLIPBOARD_FLAGS : ULONG {
  UserClipboardDelayed = 1,   // Set: no data now, the owner renders it when asked
  UserClipboardNoRender = 2,  // Get: a format still delayed fails instead of asking for rendering
  UserClipboardHandleValue = 4,  // Set/Get: the data is a handle's value, kept as it is (private formats)
};

// What a Get finds: the bytes; a delayed format the owner is to render first (WM_RENDERFORMAT to
// `owner`, then Get again with UserClipboardNoRender); or a format the reader makes itself from
// `source`.
enum USER_CLIPBOARD_OUTCOME : ULONG { UserClipboardData = 0, UserClipboardRender = 1, UserClipboardSynthesize = 2 };

extern "C" {
NTSTATUS NtUserClipboard(ULONG operation, const USER_CLIPBOARD_ARGS* in, USER_CLIPBOARD_ARGS* out, PVOID data,
                         ULONG size);
}
