// The bridge on a controller computer for tdbuspci's tests: tdbuspci.sys and wdmgeneric.sys in the
// computer's image, the USB3380 model in a PCI slot reported on the root with its resources and
// BUS_INTERFACE_STANDARD, and the USB host's side of the bridge driven straight through the
// chip's port (VBUS, resets, control transfers, bulk and interrupt data).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/tdbuspci/pci_device.h"
#include "platform/hw/usb3380/usb3380.h"
#include "testkit/device_interface_access.h"
#include "testkit/pending_channel_io.h"
#include "testkit/temp_drives.h"
#include "testkit/test_pattern.h"
#include "testkit/usb3380_host_port.h"

namespace tdbuspci::testing {

using tdlink::testing::Pattern;

using platform::hw::UsbHandshake;
using platform::hw::UsbSpeed;

struct BridgeOptions {
  bool legacyLayout = false;        // the chip reports its legacy endpoint layout
  USHORT deviceId = 0x3381;         // the device id the function's configuration space shows
  bool busInterface = true;         // the PDO answers the query for BUS_INTERFACE_STANDARD
  bool threeByteEeprom = false;
  std::vector<std::pair<std::u16string, std::vector<UCHAR>>> parameters;  // values under "Parameters"
  bool upperFilter = false;         // the test filter (upper_test_filter.h) sits above tdbuspci
};

// What is plugged into the slot: the chip, with the bits the options change; the DMA chains the
// driver starts are counted, and a test may watch the EEPROM registers (0x260 to 0x26F).
class BridgeSlot final : public platform::hal::PciDeviceModel {
 public:
  // Called on the accessing thread once the chip has seen the access; set while no access runs.
  using EepromWatch = std::function<void(ULONG offset, bool write)>;

  BridgeSlot(platform::hw::Usb3380& chip, const BridgeOptions& options) : chip_(chip), options_(options) {}
  ULONG ReadConfig(ULONG offset, int width) override;
  void WriteConfig(ULONG offset, int width, ULONG value) override;
  void WatchEeprom(EepromWatch watch) { eepromWatch_ = std::move(watch); }
  ULONG BarSize(int bar) const override { return chip_.BarSize(bar); }
  ULONG ReadRegister(int bar, ULONG offset, int width) override;
  void WriteRegister(int bar, ULONG offset, int width, ULONG value) override {
    if (udev_test::StartsDmaChain(bar, offset, width, value)) ++dmaChainsStarted_;
    chip_.WriteRegister(bar, offset, width, value);
  }
  void Attach(platform::hal::BusMemory& memory, platform::hal::InterruptLine& line) override {
    chip_.Attach(memory, line);
  }
  int DmaChainsStarted() const { return dmaChainsStarted_; }

 private:
  platform::hw::Usb3380& chip_;
  void Watched(ULONG offset, bool write) {
    if (eepromWatch_ && offset >= 0x260 && offset < 0x270) eepromWatch_(offset, write);
  }

  BridgeOptions options_;
  std::atomic<int> dmaChainsStarted_ = 0;
  EepromWatch eepromWatch_;
};

class PciLinkTest : public platform::win32::testing::TempDrives {
 public:
  static constexpr platform::hal::PciLocation kWhere{0, 9, 0};
  static constexpr double kTimeScale = 50;  // the link timer's second passes in 20 ms

 public:
  void SetUp() override;
  void TearDown() override;
  virtual BridgeOptions Options() const { return {}; }

  // tdbuspci's device object, the one attached to the PDO, and its own part.
  PDEVICE_OBJECT Fdo() const;
  PDEVICE_EXTENSION Extension() const { return PciExtension(Fdo()); }
  std::u16string InstancePath() const { return path_; }
  bool Started() const;

  // The host attaches at `speed`, resets the bus, addresses the device and reads its descriptor.
  void Attach(UsbSpeed speed);
  UsbHandshake SetConfiguration(USHORT value);
  // Attach and SET_CONFIGURATION(1), then the interface's arrival.
  void LinkUp(UsbSpeed speed = UsbSpeed::kSuper);
  udev_test::ControlResult Control(UCHAR requestType, UCHAR request, USHORT value, USHORT index, USHORT length);

  // Interface events of GUID_DEVINTERFACE_TDBUSPCI: waits for the next one, true when it is of
  // the kind asked for. NoInterfaceEvent: none is waiting.
  bool WaitForInterfaceEvent(bool arrival);
  // The next interface event (true for an arrival); nothing after the deadline.
  std::optional<bool> NextInterfaceEvent();
  bool NoInterfaceEvent();
  // The interface events waiting now, true for an arrival.
  std::vector<bool> TakeInterfaceEvents();
  bool InterfaceEnabled() const;

  // Opens the interface followed by `channel` ("\DmaSet2", or "" for the device itself).
  NTSTATUS Open(const std::u16string& channel, HANDLE* file);
  // An I/O control through a handle (user mode).
  NTSTATUS Control(HANDLE file, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                   ULONG_PTR* information);
  // An I/O control sent straight to the device object (kernel mode).
  NTSTATUS KernelControl(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                         ULONG_PTR* information);

  using Io = link_testing::PendingIo;
  std::unique_ptr<Io> StartRead(HANDLE file, ULONG length);
  std::unique_ptr<Io> StartWrite(HANDLE file, std::vector<uint8_t> data);
  bool Wait(Io& io);

  bool WaitUntil(const std::function<bool()>& condition);
  bool WaitForIdle();

  // Stores a REG_BINARY value under the service's "Parameters".
  bool SetParameter(const std::u16string& name, const std::vector<UCHAR>& data);
  // A REG_BINARY value of instance 0; empty when missing.
  std::vector<UCHAR> InstanceValue(std::u16string_view name);

  std::unique_ptr<platform::hw::Usb3380> chip;
  std::unique_ptr<BridgeSlot> slot;
  std::unique_ptr<udev_test::HostPort> host;
  // The size and version the driver's last BUS_INTERFACE_STANDARD query asked for (0 before one).
  std::atomic<ULONG> busInterfaceQuerySize{0};
  std::atomic<ULONG> busInterfaceQueryVersion{0};

 private:
  std::u16string path_;
  std::u16string interfaceName_;
  std::unique_ptr<tdlink::testing::InterfaceEventQueue> interfaceEvents_;
  bool plugged_ = false;
  bool unplugged_ = false;
  PDRIVER_OBJECT upperFilter_ = nullptr;
};

}  // namespace tdbuspci::testing
