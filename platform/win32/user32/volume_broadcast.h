// Volume broadcasts: when drives arrive in or leave the computer's drive map, every top-level
// window is sent WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and a
// DEV_BROADCAST_VOLUME whose unit mask holds the letters concerned (removals first when one change
// replaces a drive). Message-only windows take no part, as in every broadcast.
//
// The broadcast runs on the thread that changed the map and returns when every window has answered
// or its time-out has passed; each window gets its own copy of the structure, valid only during its
// call. Changes are announced from the time user32 is loaded.
#pragma once

#include "../kernel32/drive_map_control.h"
#include "device_notification_types.h"

namespace platform::win32::user32 {

// How long one window may take to answer a volume broadcast.
constexpr ULONGLONG kVolumeBroadcastTimeoutMs = 30000;

void BroadcastVolumeChange(const DriveMapChange& change);

}  // namespace platform::win32::user32
