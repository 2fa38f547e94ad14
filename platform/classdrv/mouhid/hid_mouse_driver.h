// The HID mouse driver (\Driver\mouhid): the function driver of every HID mouse collection
// (HID_DEVICE_SYSTEM_MOUSE), and the port of the mouse class device above it, as a PS/2 mouse's
// port is. Each input report becomes one MOUSE_INPUT_DATA record: the transitions of buttons 1 to 5
// (Button page usages 1-5: left, right, middle, 4, 5) since the last report, X and Y (Generic
// Desktop 0x30, 0x31) as relative motion, or scaled to 0..65535 with MOUSE_MOVE_ABSOLUTE when the
// collection reports them absolute, and the wheel (0x38) as MOUSE_WHEEL with its notches times
// WHEEL_DELTA. Fields with a negative logical minimum are signed. A report that changes nothing
// gives no record. A collection without X and Y is not started.
#pragma once

#include <string_view>

#include "../../include/km/kbdmou.h"
#include "../hidparse/hidpi_api.h"

namespace platform::classdrv {

inline constexpr std::u16string_view kHidMouseService = u"mouhid";
inline constexpr std::u16string_view kHidMouseId = u"HID_DEVICE_SYSTEM_MOUSE";

NTSTATUS LoadHidMouseDriver(PDRIVER_OBJECT* driver);

}  // namespace platform::classdrv
