// The PS/2 keyboard and mouse as device models of a computer's boot: the settings lines
//   [devices]
//   ps2_keyboard =          ; a keyboard on the i8042 port
//   ps2_mouse =             ; a wheel mouse on the i8042 port
// put the device in the Plug and Play tree, where the port and class drivers (loaded with the
// first of them) take it, and start the raw input thread that reads the class devices. The
// running models are found by kind (Ps2KeyboardModel / Ps2MouseModel) for the harness to drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "../hw/ps2/ps2_devices.h"
#include "computer_boot.h"

namespace platform::machine {

constexpr const char* kPs2KeyboardModelName = "ps2_keyboard";
constexpr const char* kPs2MouseModelName = "ps2_mouse";

// A setting other than empty stops the boot (std::invalid_argument).
std::unique_ptr<DeviceModel> MakePs2KeyboardModel(const std::string& setting);
std::unique_ptr<DeviceModel> MakePs2MouseModel(const std::string& setting);

// The computer's first PS/2 keyboard and mouse; null when its settings name none.
ps2::Ps2Keyboard* Ps2KeyboardModel();
ps2::Ps2Mouse* Ps2MouseModel();
// Presses or releases the key `virtualKey` (its set-1 scan code in the layout) on the computer's
// first PS/2 keyboard; false when the computer has none or the key has no scan code.
bool TypeOnPs2Keyboard(uint32_t virtualKey, bool up);

}  // namespace platform::machine
