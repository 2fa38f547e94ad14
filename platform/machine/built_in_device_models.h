// The device models every computer's settings may name in [devices], made by the machine layer
// itself: the USB host controller (usb_host_boot_model.h), the bridge (usb3380_boot_model.h) and
// the PS/2 keyboard and mouse (ps2_boot_models.h).
// The boot knows them from the start; others are registered with RegisterDeviceModel.
#pragma once

#include <map>
#include <string>

#include "computer_boot.h"

namespace platform::machine {

std::map<std::string, DeviceModelFactory> BuiltInDeviceModels();

}  // namespace platform::machine
