// The USB3380 bridge as a device model of a computer's boot: the settings line
//   [devices]
//   usb3380 = 0:9.0 super   ; the PCI slot (bus:device.function, default 0:9.0) and the bridge's
//                           ; fastest speed (super, the default, high or full), either or both
// plugs the chip into that PCI slot, puts its USB port on the device end of the computer's cable
// (its settings must name a cable whose end is device) and places the function in the Plug and
// Play tree with its PCI hardware ids, its BAR 0 window and interrupt as resources, and
// BUS_INTERFACE_STANDARD, so that the driver installed for its hardware id starts on it.
//
// At shutdown the function leaves the tree first (its driver lets go of the chip), then the port
// leaves the cable and the chip its slot.
#pragma once

#include <memory>
#include <string>

#include "computer_boot.h"

namespace platform::machine {

constexpr const char* kUsb3380ModelName = "usb3380";

// A setting other than these words, a slot outside the bus's numbering or taken, or a computer
// without the device end of a cable, stops the boot (std::invalid_argument).
std::unique_ptr<DeviceModel> MakeUsb3380Model(const std::string& setting);

}  // namespace platform::machine
