// Layered windows: a top-level window with WS_EX_LAYERED is composed onto the screen blended with
// what lies below it. Either its painted surface is blended by attributes
// (SetLayeredWindowAttributes: a colour key and a constant alpha), or its program hands it a whole
// picture at a time (UpdateLayeredWindow: the picture is copied from a DC into the window's
// surface, with per-pixel premultiplied alpha, a constant alpha, a colour key or opaque). Until
// one of the two has been called the window does not show; after SetLayeredWindowAttributes,
// UpdateLayeredWindow fails until WS_EX_LAYERED is cleared and set again.
#pragma once

#include "../gdi32/gdi_types.h"
#include "user32_types.h"

extern "C" {
BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
// Only for a window given attributes by SetLayeredWindowAttributes; each pointer may be null.
BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
// Moves the window to `position` and sizes it to `size` (each null: unchanged) and copies the
// picture at `sourcePoint` (null: 0, 0) of `source` into it (null source: the picture stays, and
// `size` must be null). `screen` serves only palette matching and may be null. ULW_ALPHA needs
// `blend` (AC_SRC_OVER; AlphaFormat AC_SRC_ALPHA for per-pixel alpha).
BOOL WINAPI UpdateLayeredWindow(HWND hwnd, HDC screen, POINT* position, SIZE* size, HDC source, POINT* sourcePoint,
                         COLORREF key, BLENDFUNCTION* blend, DWORD flags);
}
