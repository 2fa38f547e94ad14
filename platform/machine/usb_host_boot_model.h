// The USB host controller as a device model of a computer's boot: the settings line
//   [devices]
//   usb_host = super        ; the port's fastest speed: super (the default), high or full
// makes a root hub in the Plug and Play tree on the host end of the computer's cable (its settings
// must name a cable whose end is host), so that the device on the far end gets its PDO and the
// driver installed for its hardware id. The hub leaves the tree when the computer shuts down.
#pragma once

#include <memory>
#include <string>

#include "computer_boot.h"

namespace platform::machine {

constexpr const char* kUsbHostModelName = "usb_host";

// A setting other than one speed word, or a computer without the host end of a cable, stops the
// boot (std::invalid_argument).
std::unique_ptr<DeviceModel> MakeUsbHostModel(const std::string& setting);

}  // namespace platform::machine
