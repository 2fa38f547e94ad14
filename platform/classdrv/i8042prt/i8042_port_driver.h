// The i8042 port driver of every computer (\Driver\i8042prt), the function driver of its PS/2
// keyboard (ACPI\PNP0303) and PS/2 mouse (ACPI\PNP0F13). The device models (hw/ps2) deliver the
// bytes the controller would read from the devices; the port's interrupt work turns them into
// records and a DPC hands them to the class driver that connected.
//
// Keyboard bytes are set-1 scan codes: 0xE0 and 0xE1 prefix the next byte (KEY_E0 / KEY_E1), bit
// 7 is the break. Mouse bytes are 4-byte wheel-mouse packets: buttons (bit 0 left, 1 right, 2
// middle, bit 3 set, bits 4/5 the signs of X/Y), X, Y (up positive), wheel (signed, toward the user
// positive); each packet is one record with relative motion (Y down positive), the button
// transitions against the previous packet and the wheel as MOUSE_WHEEL with 120 per notch away from
// the user.
//
// When a port device starts it sends IOCTL_INTERNAL_I8042_HOOK_KEYBOARD / _MOUSE to the top of its
// stack, so that the filters between it and the class driver hook the interrupt routine; it calls
// the initialization routine a keyboard filter put in. Every byte goes to the hooked interrupt
// routine first: FALSE drops the byte, ContinueProcessing FALSE leaves it to the hook (which may
// queue the current record with the port's QueueKeyboardPacket / QueueMousePacket).
//
// The port answers the connect request (once; a second connect fails with
// STATUS_SHARING_VIOLATION, a disconnect with STATUS_NOT_IMPLEMENTED) and the keyboard's and the
// mouse's query and set requests as internal I/O controls.
#pragma once

#include <string_view>
#include <vector>

#include "../../include/km/ntdd8042.h"

namespace platform::classdrv {

inline constexpr std::u16string_view kI8042PortService = u"i8042prt";
inline constexpr std::u16string_view kPs2KeyboardId = u"ACPI\\PNP0303";
inline constexpr std::u16string_view kPs2MouseId = u"ACPI\\PNP0F13";

NTSTATUS LoadI8042PortDriver(PDRIVER_OBJECT* driver);

// The controller read `bytes` from the device whose PDO is `pdo`. STATUS_DEVICE_NOT_READY when no
// started port device is on that PDO.
NTSTATUS DeliverI8042Bytes(PDEVICE_OBJECT pdo, const std::vector<UCHAR>& bytes);

// What the keyboard was last told: its LEDs (KEYBOARD_..._ON) and typematic settings.
struct I8042KeyboardState {
  USHORT leds = 0;
  KEYBOARD_TYPEMATIC_PARAMETERS typematic{0, 30, 250};
};
bool QueryI8042KeyboardState(PDEVICE_OBJECT pdo, I8042KeyboardState* state);

}  // namespace platform::classdrv
