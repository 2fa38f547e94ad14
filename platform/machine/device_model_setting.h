// Reading a device model's setting text (the value of its line in the settings' [devices]): words
// separated by spaces, and the words the models share. Each throws std::invalid_argument for text
// it cannot use, which stops the boot with the model named.
#pragma once

#include <string>
#include <vector>

#include "../hw/cable/cable_types.h"

namespace platform::machine {

std::vector<std::string> SettingWords(const std::string& setting);
// "super", "high" or "full".
cable::UsbSpeed UsbSpeedWord(const std::string& word);
bool IsUsbSpeedWord(const std::string& word);

}  // namespace platform::machine
