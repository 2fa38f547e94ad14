// What a window DC draws on, for gdi32 (SetWindowSurfaceProvider): the surface of the window's
// top-level window, mapped into this process once per surface the station makes (a resize makes a
// new one), at the offset of the DC's origin in it; a DC of the screen (null window) draws on the
// screen the compositor has just composed.
//
// A view holds while its caller keeps gdi32's content lock, as drawing does: a surface this
// process has mapped is only let go under that lock.
#pragma once

#include "../gdi32/device_context.h"

namespace platform::win32::user32 {

// The provider user32 registers when it loads.
bool ProvideWindowSurface(HWND window, gdi32::DcOrigin origin, gdi32::SurfaceView* view);

// Lets go of this process's mapping of the top-level window's surface (its destruction).
void ForgetWindowSurface(HWND topLevel);

}  // namespace platform::win32::user32
