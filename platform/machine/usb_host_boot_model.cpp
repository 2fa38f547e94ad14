#include "usb_host_boot_model.h"

#include <stdexcept>
#include <vector>

#include "../hw/usbhost/usb_root_hub.h"
#include "device_model_setting.h"

namespace platform::machine {
namespace {

class UsbHostModel final : public DeviceModel {
 public:
  explicit UsbHostModel(usbhost::UsbRootHubSettings settings) : hub_(TakeCableStream(CableEnd::Host), settings) {}

 private:
  usbhost::UsbRootHub hub_;
};

usbhost::UsbRootHubSettings HubSettings(const std::string& setting) {
  std::vector<std::string> words = SettingWords(setting);
  if (words.size() > 1) throw std::invalid_argument("'" + setting + "': the setting is one speed");
  usbhost::UsbRootHubSettings settings;
  settings.plugAndPlay = true;
  if (!words.empty()) settings.maxSpeed = UsbSpeedWord(words[0]);
  return settings;
}

}  // namespace

std::unique_ptr<DeviceModel> MakeUsbHostModel(const std::string& setting) {
  return std::make_unique<UsbHostModel>(HubSettings(setting));
}

}  // namespace platform::machine
