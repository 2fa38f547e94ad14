// Power broadcasts: WM_POWERBROADCAST to every top-level window around the kernel's sleeps and
// hibernations (platform/kernel/power_manager.h), from the time user32 is loaded. A thread of
// user32's own takes the events from the process's power event queue (platform/kernel/
// power_syscalls.h), broadcasts each and answers it, and the kernel waits for that answer.
//
// Before the devices are asked: PBT_APMQUERYSUSPEND, then PBT_APMSUSPEND. After the devices are
// back in the working state: PBT_APMRESUMEAUTOMATIC, then PBT_APMRESUMESUSPEND (someone is at the
// console of a simulated computer). A window cannot refuse the sleep: BROADCAST_QUERY_DENY to the
// query is not heeded, as on Windows since Vista. When a device vetoes the sleep, the windows that
// were told of the suspend still get the resume events, so that what they let go of is taken up
// again. PBT_APMRESUMESTANDBY is never sent: it would announce the same wake-up a second time, and
// a program that handles both resume events alike would take its resources up twice.
//
// Each window is sent the event through its own thread and has kPowerBroadcastTimeoutMs to answer;
// message-only windows take no part, as in every broadcast.
#pragma once

#include "user32_types.h"

// WM_POWERBROADCAST events (wParam); lParam is 0.
constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
constexpr WPARAM PBT_APMSUSPEND = 0x0004;
constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
constexpr WPARAM PBT_APMRESUMESTANDBY = 0x0008;
constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;

namespace platform::win32::user32 {

constexpr ULONGLONG kPowerBroadcastTimeoutMs = 20000;

}  // namespace platform::win32::user32
