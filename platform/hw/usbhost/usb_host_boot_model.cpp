#include "platform/hw/usbhost/usb_host_boot_model.h"

#include <memory>
#include <stdexcept>

#include "platform/hw/usbhost/usb_root_hub.h"
#include "platform/machine/computer_boot.h"
#include "platform/machine/device_model_setting.h"

namespace platform::usbhost {
namespace {

class UsbHostModel final : public machine::DeviceModel {
 public:
  explicit UsbHostModel(UsbRootHubSettings settings)
      : hub_(machine::TakeCableStream(CableEnd::Host), settings) {}

 private:
  UsbRootHub hub_;
};

UsbRootHubSettings HubSettings(const std::string& setting) {
  std::vector<std::string> words = machine::SettingWords(setting);
  if (words.size() > 1) throw std::invalid_argument("'" + setting + "': the setting is one speed");
  UsbRootHubSettings settings;
  settings.plugAndPlay = true;
  if (!words.empty()) settings.maxSpeed = machine::UsbSpeedWord(words[0]);
  return settings;
}

const machine::DeviceModelRegistrar registrar(kUsbHostModelName, [](const std::string& setting) {
  return std::make_unique<UsbHostModel>(HubSettings(setting));
});

}  // namespace

}  // namespace platform::usbhost
