// What kernel display components (a display client that turns a link's virtual display into a
// monitor) use to put monitors on the computer's desktop. Narrow on purpose: add and remove a
// monitor, give it to the desktop as an extension or a duplicate, turn it, and get its pixels.
//
// A monitor is named by the display-configuration target id its client gives it. Its frame
// buffer is 32 bpp, top-down, rows packed, of the monitor's desktop size (a turned monitor's
// width and height swap); the compositor fills it from the windows overlapping the monitor each
// time the client asks (DisplayComposeTarget), which also tells what changed since the last time.
// The frame buffer is remade when the monitor's size changes: ask for it again after a change.
//
// Every call runs at PASSIVE_LEVEL and may be made from any thread; none waits for a window's
// thread (the resulting WM_DISPLAYCHANGE is a notification).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../../base/ntstatus.h"
#include "display_setup.h"
#include "shared_surface.h"

namespace platform::win32::user32 {

struct DisplayTargetArrival {
  ULONG targetId = 0;               // not 0, not in use
  std::vector<DisplayMode> modes;   // at least one
  DisplayMode preferred;            // zero: the largest of `modes`
  std::vector<BYTE> edid;           // empty: one made from the preferred mode
  bool duplicate = false;           // duplicate the primary rather than extend the desktop
  ULONG rotation = 1;               // 1 identity, 2 90 degrees, 3 180, 4 270
};

// STATUS_INVALID_PARAMETER for a bad arrival, STATUS_OBJECT_NAME_COLLISION for a target id in use.
NTSTATUS DisplayAddTarget(const DisplayTargetArrival& arrival);
// STATUS_NOT_FOUND for no such monitor. Top-level windows that were on it and are on no other
// monitor now move onto the primary.
NTSTATUS DisplayRemoveTarget(ULONG targetId);
NTSTATUS DisplaySetTargetDuplicate(ULONG targetId, bool duplicate);
NTSTATUS DisplaySetTargetRotation(ULONG targetId, ULONG rotation);
// The key (a full registry path, "\Registry\Machine\System\...") that EnumDisplayDevicesW gives
// as the DeviceKey of the monitor's display device; empty for no such monitor. It exists.
std::u16string DisplayTargetDeviceKey(ULONG targetId);
// Null for an unknown or inactive monitor.
std::shared_ptr<SharedSurface> DisplayTargetFrameBuffer(ULONG targetId);
// Composes the frame buffer now; `changed` gets the rectangles (frame-buffer coordinates) whose
// pixels differ from the previous composition (all of it the first time and after a re-size).
NTSTATUS DisplayComposeTarget(ULONG targetId, std::vector<RECT>* changed);

}  // namespace platform::win32::user32
