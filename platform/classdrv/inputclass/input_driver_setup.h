// What every computer's Windows brings for keyboards and mice before anything is installed: the
// port and class drivers loaded (they are built into the kernel stand-in), the port driver
// installed for the PS/2 keyboard's and mouse's IDs, the HID keyboard and mouse drivers for HID
// keyboard and mouse collections, and the class drivers entered as the upper filters of the Keyboard and Mouse
// setup classes. A filter installed later goes into the class's UpperFilters after the class
// driver (above the class device) or before it (between the port and the class device).
#pragma once

#include <string_view>

#include "../../include/km/wdm.h"

namespace platform::classdrv {

inline constexpr std::u16string_view kKeyboardClassGuid = u"{4d36e96b-e325-11ce-bfc1-08002be10318}";
inline constexpr std::u16string_view kMouseClassGuid = u"{4d36e96f-e325-11ce-bfc1-08002be10318}";

// Writes the registry entries that are missing: the port driver for the PS/2 IDs, the class
// drivers first in their classes' UpperFilters. Installation writes them before it enters filters.
NTSTATUS WriteInputDriverEntries();
// The entries, then the drivers loaded; a second call changes nothing.
NTSTATUS SetUpInputDrivers();
// Unloads the drivers SetUpInputDrivers loaded (with the kernel's leak checks).
void TearDownInputDrivers();

}  // namespace platform::classdrv
