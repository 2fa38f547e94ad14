#include "usb3380_boot_model.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "../base/utf16_text.h"
#include "../hal/bus_interface_standard_control.h"
#include "../hal/pci_bus.h"
#include "../hw/usb3380/usb3380.h"
#include "../hw/usb3380/usb3380_cable_end.h"
#include "../hw/usb3380/usb3380_registers.h"
#include "../kernel/cm_resources_control.h"
#include "../kernel/pnp_manager_control.h"
#include "cable_plug.h"
#include "device_model_setting.h"

namespace platform::machine {
namespace {

namespace chip = hw::usb3380;

// {496B8280-6F25-11D0-BEAF-08002BE2092F}
constexpr GUID kBusInterfaceStandard = {0x496B8280, 0x6F25, 0x11D0, {0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

struct BridgeSetting {
  hal::PciLocation slot{0, 9, 0};
  cable::UsbSpeed speed = cable::UsbSpeed::Super;
};

hal::PciLocation SlotWord(const std::string& word) {
  unsigned bus = 0, device = 0, function = 0;
  char end = 0;
  if (std::sscanf(word.c_str(), "%u:%u.%u%c", &bus, &device, &function, &end) != 3 || bus > 255 || device > 31 ||
      function > 7)
    throw std::invalid_argument("'" + word + "' is neither a PCI slot (bus:device.function) nor a speed");
  return {bus, device, function};
}

BridgeSetting ParseSetting(const std::string& setting) {
  BridgeSetting parsed;
  bool slot = false, speed = false;
  for (const std::string& word : SettingWords(setting)) {
    bool isSpeed = IsUsbSpeedWord(word);
    if ((isSpeed && speed) || (!isSpeed && slot)) throw std::invalid_argument("'" + setting + "' names one slot and one speed at most");
    if (isSpeed) {
      parsed.speed = UsbSpeedWord(word);
      speed = true;
    } else {
      parsed.slot = SlotWord(word);
      slot = true;
    }
  }
  return parsed;
}

std::u16string Hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), format, value);
  return WidenUtf8(text);
}

// The PCI ids the function's configuration space shows, the most precise first.
std::vector<std::u16string> PciHardwareIds(hw::Usb3380& bridge) {
  std::u16string base = u"PCI\\VEN_" + Hex("%04X", bridge.ReadConfig(chip::kConfigVendorId, 2)) + u"&DEV_" +
                        Hex("%04X", bridge.ReadConfig(chip::kConfigDeviceId, 2));
  std::u16string subsystem = u"&SUBSYS_" + Hex("%04X", bridge.ReadConfig(chip::kConfigSubsystemId, 2)) +
                             Hex("%04X", bridge.ReadConfig(chip::kConfigSubsystemVendorId, 2));
  std::u16string revision = u"&REV_" + Hex("%02X", bridge.ReadConfig(chip::kConfigRevision, 1));
  return {base + subsystem + revision, base + subsystem, base};
}

class BridgeModel final : public DeviceModel, private CablePlug {
 public:
  explicit BridgeModel(const BridgeSetting& setting) : slot_(setting.slot) {
    int cable = TakeCableStream(CableEnd::Device);
    if (!hal::PlugPciDevice(slot_, chip_)) {
      ::close(cable);
      throw std::invalid_argument("PCI slot " + Describe(slot_) + " cannot take the bridge");
    }
    cableEnd_ = std::make_unique<hw::Usb3380CableEnd>(chip_, cable, setting.speed);
    NTSTATUS status = kernel::pnp::AddRootDevice(Traits(), &instancePath_);
    if (!NT_SUCCESS(status)) {
      Leave();
      throw std::invalid_argument("the bridge's function cannot join Plug and Play");
    }
    OfferCablePlug(this);
  }
  ~BridgeModel() override { Leave(); }

 private:
  static std::string Describe(const hal::PciLocation& where) {
    return std::to_string(where.bus) + ":" + std::to_string(where.device) + "." + std::to_string(where.function);
  }

  kernel::pnp::RootDeviceTraits Traits() {
    hal::PciAssignedResources r = *hal::PciResources(slot_);
    kernel::pnp::RootDeviceTraits traits;
    traits.hardwareIds = PciHardwareIds(chip_);
    traits.deviceId = traits.hardwareIds.front();
    traits.instanceId = u"3&0&0&" + Hex("%02X", slot_.device << 3 | slot_.function);
    traits.resources = kernel::BuildResourceList(
        PCIBus, slot_.bus,
        {kernel::MemoryResource(r.bars[0].start, r.bars[0].length),
         kernel::InterruptResource(r.interruptLevel, r.interruptVector, r.interruptAffinity, r.interruptLatched, true)});
    hal::PciLocation where = slot_;
    traits.queryInterface = [where](PIO_STACK_LOCATION stack) -> NTSTATUS {
      if (*stack->Parameters.QueryInterface.InterfaceType != kBusInterfaceStandard) return STATUS_NOT_SUPPORTED;
      return hal::FillBusInterfaceStandard(where,
                                           reinterpret_cast<PBUS_INTERFACE_STANDARD>(stack->Parameters.QueryInterface.Interface));
    };
    return traits;
  }

  void PullOut() override { cableEnd_->Port().PullOut(); }
  void PlugBack() override { cableEnd_->Port().PlugBack(); }

  void Leave() {
    OfferCablePlug(nullptr);
    if (!instancePath_.empty()) {
      kernel::pnp::UnplugRootDevice(instancePath_);
      kernel::pnp::WaitForPnpIdle();
      instancePath_.clear();
    }
    cableEnd_.reset();
    hal::UnplugPciDevice(slot_);
  }

  const hal::PciLocation slot_;
  hw::Usb3380 chip_;
  std::unique_ptr<hw::Usb3380CableEnd> cableEnd_;
  std::u16string instancePath_;
};

}  // namespace

std::unique_ptr<DeviceModel> MakeUsb3380Model(const std::string& setting) {
  return std::make_unique<BridgeModel>(ParseSetting(setting));
}

}  // namespace platform::machine
