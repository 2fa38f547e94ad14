// Drive types as GetDriveTypeW reports them; the drive map itself is drive_map_control.h.
#pragma once

#include "../../base/windows_types.h"

namespace platform::win32 {

// Drive types as GetDriveTypeW reports them.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

}  // namespace platform::win32
