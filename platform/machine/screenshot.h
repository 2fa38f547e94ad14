// Screenshots of the computer whose kernel runs in this process: its primary monitor or all its
// monitors as the compositor composes them now, or one top-level window's surface as its program
// has painted it.
#pragma once

#include "../win32/user32/user32_types.h"
#include "screen_image.h"

namespace platform::machine {

ScreenImage CaptureScreen();
// The whole virtual screen, its top-left corner the virtual screen's: every monitor where it lies,
// and kNoMonitorColor where no monitor is.
ScreenImage CaptureDesktop();
constexpr uint32_t kNoMonitorColor = 0x404040;
// The surface of `hwnd`'s top-level window (black where it has not painted); false when `hwnd` is
// no window.
bool CaptureWindow(HWND hwnd, ScreenImage* image);

}  // namespace platform::machine
