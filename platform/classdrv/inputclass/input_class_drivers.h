// The keyboard and mouse class drivers of every computer, \Driver\kbdclass and \Driver\mouclass
// (input_class_device.h has what their devices do). They are built into the kernel stand-in:
// the machine loads them at boot, before any input device appears, as Windows loads them with
// the system; the class keys name them as the classes' upper filters (input_driver_setup.h).
#pragma once

#include <string_view>

#include "../../include/km/wdm.h"

namespace platform::classdrv {

inline constexpr std::u16string_view kKeyboardClassService = u"kbdclass";
inline constexpr std::u16string_view kMouseClassService = u"mouclass";

NTSTATUS LoadKeyboardClassDriver(PDRIVER_OBJECT* driver);
NTSTATUS LoadMouseClassDriver(PDRIVER_OBJECT* driver);

// Loads a driver built into the kernel stand-in as \Driver\<service>, with its service key path.
NTSTATUS LoadBuiltInDriver(std::u16string_view service, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver);

}  // namespace platform::classdrv
