// The HID keyboard driver (\Driver\kbdhid): the function driver of every HID keyboard collection
// (HID_DEVICE_SYSTEM_KEYBOARD), and the port of the keyboard class device above it. It opens the
// collection below it, keeps a read pending on it, and turns the keys of each input report that
// went down or up since the last one into make and break records in scan code set 1 (the E0 keys
// with KEY_E0, Pause as E1 1D 45), which it hands the class device through the service callback
// of the connect request, at DISPATCH_LEVEL, modifiers first.
#pragma once

#include <string_view>
#include <vector>

#include "../../include/km/kbdmou.h"

namespace platform::classdrv {

inline constexpr std::u16string_view kHidKeyboardService = u"kbdhid";
inline constexpr std::u16string_view kHidKeyboardId = u"HID_DEVICE_SYSTEM_KEYBOARD";

NTSTATUS LoadHidKeyboardDriver(PDRIVER_OBJECT* driver);

// The records of one key (a Keyboard page usage) going down or up; none for a usage without a
// scan code.
std::vector<KEYBOARD_INPUT_DATA> KeyRecordsOfUsage(USHORT usage, bool down);

}  // namespace platform::classdrv
