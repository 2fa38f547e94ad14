// The system calls of window surfaces and layered windows. Every top-level window has a surface
// (shared_surface.h) of its window rectangle's size, which the window station keeps in the
// kernel's process; a program maps it once and draws into it, and the compositor composes the
// screen from the surfaces of the visible top-level windows, in z-order, blending layered ones.
// Results are Win32 error codes in the NTSTATUS, as for the station's other calls.
#pragma once

#include "user32_types.h"

// What NtUserGetWindowSurface tells of the surface a window draws on.
typedef struct _USER_WINDOW_SURFACE {
  HWND topLevel;  // whose surface it is (null: the screen's)
  LONG width;
  LONG height;
  // Where the window's origin (its client area, or with `windowOrigin` its top-left corner) lies
  // in its top-level window's surface.
  POINT offset;
  // Names the surface's memory: a resized window gets new memory under a new number. Numbers are
  // never reused, in any window.
  ULONGLONG generation;
  // The surface's memory file, only when the caller did not know this generation yet (-1
  // otherwise): the caller's own descriptor, to map and close.
  LONG descriptor;
} USER_WINDOW_SURFACE;

// How a layered window is blended (NtUserLayeredWindow's record).
enum USER_LAYERED_MODE : ULONG {
  UserLayeredNone = 0,        // no attributes yet: composed as it is painted
  UserLayeredAttributes = 1,  // SetLayeredWindowAttributes: `flags` LWA_ALPHA, LWA_COLORKEY
  UserLayeredUpdated = 2,     // UpdateLayeredWindow: `flags` ULW_ALPHA, ULW_COLORKEY, ULW_OPAQUE
};

typedef struct _USER_LAYERED {
  ULONG mode;  // USER_LAYERED_MODE
  ULONG flags;
  DWORD key;   // COLORREF
  BYTE alpha;
  BYTE perPixelAlpha;  // UpdateLayeredWindow with AC_SRC_ALPHA: the surface is premultiplied
} USER_LAYERED;

enum USER_LAYERED_OPERATION : ULONG { UserLayeredSet = 0, UserLayeredGet = 1 };

extern "C" {
// The surface `hwnd` draws on: its top-level window's, at the window's offset in it; a null
// window is the screen, composed now. `knownGeneration` is the generation the caller has mapped
// (0: none), for which no descriptor is handed over again.
NTSTATUS NtUserGetWindowSurface(HWND hwnd, ULONG windowOrigin, ULONGLONG knownGeneration,
                                USER_WINDOW_SURFACE* surface);
// Sets (only the window's own process, a top-level window with WS_EX_LAYERED) or reads the
// window's blending. Setting UserLayeredAttributes after UpdateLayeredWindow is allowed, the other
// way round is refused (ERROR_INVALID_PARAMETER) until WS_EX_LAYERED is cleared and set again;
// reading a window that has no attributes set is ERROR_INVALID_PARAMETER.
NTSTATUS NtUserLayeredWindow(ULONG operation, HWND hwnd, const USER_LAYERED* in, USER_LAYERED* out);
}
