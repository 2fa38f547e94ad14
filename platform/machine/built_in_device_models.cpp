#include "built_in_device_models.h"

#include "ps2_boot_models.h"
#include "usb3380_boot_model.h"
#include "usb_host_boot_model.h"

namespace platform::machine {

std::map<std::string, DeviceModelFactory> BuiltInDeviceModels() {
  return {{kUsbHostModelName, MakeUsbHostModel},
          {kUsb3380ModelName, MakeUsb3380Model},
          {kPs2KeyboardModelName, MakePs2KeyboardModel},
          {kPs2MouseModelName, MakePs2MouseModel}};
}

}  // namespace platform::machine
