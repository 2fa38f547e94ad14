#include "built_in_device_models.h"

#include "usb3380_boot_model.h"
#include "usb_host_boot_model.h"

namespace platform::machine {

std::map<std::string, DeviceModelFactory> BuiltInDeviceModels() {
  return {{kUsbHostModelName, MakeUsbHostModel}, {kUsb3380ModelName, MakeUsb3380Model}};
}

}  // namespace platform::machine
