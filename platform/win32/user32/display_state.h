// user32's view of the computer's display model: the whole model read at once with one system
// call, and the few facts every display function derives from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "display_calls.h"
#include "display_types.h"

namespace platform::win32::user32 {

// Null when the model cannot be read.
std::unique_ptr<USER_DISPLAY_STATE> ReadDisplayState();
// The change's Win32 error.
DWORD ChangeDisplay(const USER_DISPLAY_CHANGE& change);

// A monitor's rectangle on the virtual screen (its mode turned by its rotation); empty when the
// placement is inactive.
RECT DesktopRectOf(const USER_DISPLAY_PLACEMENT& placement);
bool IsMirror(const USER_DISPLAY_MONITOR& monitor);
bool IsPrimary(const USER_DISPLAY_MONITOR& monitor);
// A monitor that is part of the desktop (active, not a mirror device).
bool OnDesktop(const USER_DISPLAY_MONITOR& monitor);

// "\\?\DISPLAY#<hardware id>#<instance id>#{monitor interface class}"
std::u16string MonitorDevicePath(const USER_DISPLAY_MONITOR& monitor);
// "MONITOR\<hardware id>\{...}\<nnnn>", what DeviceID of a monitor's DISPLAY_DEVICEW says.
std::u16string MonitorDeviceId(const USER_DISPLAY_MONITOR& monitor);
// The monitor's name from its EDID (the monitor name descriptor), empty when it has none.
std::u16string MonitorNameFromEdid(const USER_DISPLAY_MONITOR& monitor);

// A monitor on the desktop for each source shown, in target order: what HMONITORs stand for.
std::vector<const USER_DISPLAY_MONITOR*> DesktopMonitors(const USER_DISPLAY_STATE& state);
HMONITOR MonitorHandleOf(const USER_DISPLAY_MONITOR& monitor);
const USER_DISPLAY_MONITOR* MonitorOfHandle(const USER_DISPLAY_STATE& state, HMONITOR monitor);

}  // namespace platform::win32::user32
