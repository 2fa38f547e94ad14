// Both computers of the link in one process, for tests that drive the controller side's driver
// against the USB-host side's stack: the USB3380 bridge model plugged into a PCI slot of the
// controller side, its USB port on the device end of an in-process cable, and a root hub (host
// controller, port, enumeration, the device's PDO; in the PnP tree when asked) on the host end.
//
// The controller side's driver starts on the slot's resources (BridgeResources); once it enables
// the device, the hub sees it attach, enumerates it and WaitForDevice answers its PDO. Pulling the
// cable (Unplug) takes VBUS from the bridge and the device from the hub.
//
// The driver must have stopped using the bridge before the bench goes: the destructor takes the
// cable away and then the bridge out of its slot.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/hal/pci_bus.h"
#include "platform/hw/usb3380/usb3380.h"
#include "platform/hw/usb3380/usb3380_cable_end.h"
#include "platform/hw/usbhost/usb_root_hub.h"

namespace platform::usbhost::testing {

// The translated resources of a plugged PCI function as a function driver's start gets them: its
// BAR 0 window (when `memory`) and its interrupt (when `interrupt`), as a CM_PARTIAL_RESOURCE_LIST.
std::vector<UCHAR> BridgeResources(const hal::PciLocation& where, bool memory = true, bool interrupt = true);

struct UsbLinkBenchSettings {
  hw::Usb3380Settings chip;
  cable::UsbSpeed hubSpeed = cable::UsbSpeed::Super;     // the host port's fastest
  cable::UsbSpeed bridgeSpeed = cable::UsbSpeed::Super;  // the bridge's fastest
  bool plugAndPlay = false;                              // the hub joins the PnP tree
  hal::PciLocation slot{0, 9, 0};
};

class UsbLinkBench {
 public:
  explicit UsbLinkBench(UsbLinkBenchSettings settings = {});
  ~UsbLinkBench();
  UsbLinkBench(const UsbLinkBench&) = delete;
  UsbLinkBench& operator=(const UsbLinkBench&) = delete;

  // False when the slot was taken: nothing of the bench works then.
  bool Plugged() const { return plugged_; }
  hw::Usb3380& Chip() { return chip_; }
  UsbRootHub& Hub() { return *hub_; }
  const hal::PciLocation& Slot() const { return settings_.slot; }
  std::vector<UCHAR> Resources() const { return BridgeResources(settings_.slot); }

  // The PDO of the device the hub enumerated; null when none came within `timeout`.
  PDEVICE_OBJECT WaitForDevice(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Pulls the cable: both ends see the disconnect.
  void Unplug();

 private:
  const UsbLinkBenchSettings settings_;
  hw::Usb3380 chip_;
  bool plugged_ = false;
  std::unique_ptr<UsbRootHub> hub_;
  std::unique_ptr<hw::Usb3380CableEnd> cableEnd_;
};

}  // namespace platform::usbhost::testing
