// Screenshots of the computer whose kernel runs in this process: its monitor as the compositor
// composes it now, or one top-level window's surface as its program has painted it.
#pragma once

#include "../win32/user32/user32_types.h"
#include "screen_image.h"

namespace platform::machine {

ScreenImage CaptureScreen();
// The surface of `hwnd`'s top-level window (black where it has not painted); false when `hwnd` is
// no window.
bool CaptureWindow(HWND hwnd, ScreenImage* image);

}  // namespace platform::machine
