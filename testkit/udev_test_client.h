// A small client of the device-controller library for its tests and those of the driver that links
// it: a driver with a function device object whose extension holds the library's state, a
// descriptor set with a configuration per speed and an event log fed by the descriptor set's
// callback; and a fixture with the bridge model plugged into a PCI slot and the USB host's side of
// the bridge driven straight through the chip's port.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "drivers/usbdevcore/usbdevcore.h"
#include "platform/hal/pci_bus.h"
#include "platform/hw/usb3380/usb3380.h"
#include "testkit/test_pattern.h"

namespace udev_test {

using platform::hw::UsbHandshake;
using platform::hw::UsbSpeed;

struct EndpointLayout {
  UCHAR address;
  USHORT maxPacket;
  UCHAR burst = 0;       // SuperSpeed companion's bMaxBurst
  UCHAR attributes = 2;  // bulk
};

// A configuration descriptor set: one interface with the given endpoints (each followed by a
// SuperSpeed companion when `companions`).
std::vector<UCHAR> Configuration(const std::vector<EndpointLayout>& endpoints, bool companions, UCHAR attributes = 0x80);

// What the host saw of one control transfer.
struct ControlResult {
  UsbHandshake handshake = UsbHandshake::kAck;  // kStall when the device refused it
  std::vector<UCHAR> data;
};

// The host end of the chip's USB port: notices of endpoints ready again wake a waiting call.
class HostPort : public platform::hw::UsbDevicePortListener {
 public:
  explicit HostPort(platform::hw::Usb3380& chip);
  ~HostPort() override;
  void BusPresenceChanged(bool present) override;
  void EndpointReady(UCHAR address) override;
  void RemoteWakeup() override;

  bool Present();
  // Remote wake-ups the device signalled to the host.
  int RemoteWakeups();
  // Control read or write with its status stage; OUT data of `out` for a host-to-device request.
  ControlResult Control(const std::array<UCHAR, 8>& setup, const std::vector<UCHAR>& out = {});
  // The SETUP alone (the test completes the transfer by hand).
  UsbHandshake Setup(const std::array<UCHAR, 8>& setup);
  UsbHandshake StatusStage();
  // Bulk OUT of `data` as packets of the endpoint's max packet size; true when all was taken.
  bool Out(UCHAR address, const std::vector<UCHAR>& data);
  // Bulk IN until a short packet or `length` bytes.
  std::vector<UCHAR> In(UCHAR address, size_t length, bool* shortPacket = nullptr);

 private:
  // Repeats `attempt` while it answers kNak, each time after the next ready notice.
  template <class F>
  auto Retry(F attempt) -> decltype(attempt());

  platform::hw::Usb3380& chip_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t notices_ = 0;
  bool present_ = false;
  int remoteWakeups_ = 0;
};

// The bridge as the HAL sees it: every access goes to the chip, and a test may act at the moment
// the library has read a register (the hook runs after the read, on the reading thread). The DMA
// chains the library starts are counted.
class ChipBus final : public platform::hal::PciDeviceModel {
 public:
  explicit ChipBus(platform::hw::Usb3380& chip) : chip_(chip) {}
  ULONG ReadConfig(ULONG offset, int width) override { return chip_.ReadConfig(offset, width); }
  void WriteConfig(ULONG offset, int width, ULONG value) override { chip_.WriteConfig(offset, width, value); }
  ULONG BarSize(int bar) const override { return chip_.BarSize(bar); }
  ULONG ReadRegister(int bar, ULONG offset, int width) override;
  void WriteRegister(int bar, ULONG offset, int width, ULONG value) override;
  void Attach(platform::hal::BusMemory& memory, platform::hal::InterruptLine& line) override {
    chip_.Attach(memory, line);
  }
  void OnRead(std::function<void(ULONG offset)> hook);
  int DmaChainsStarted() const { return dmaChainsStarted_; }

 private:
  platform::hw::Usb3380& chip_;
  std::mutex mutex_;
  std::function<void(ULONG)> onRead_;
  std::atomic<int> dmaChainsStarted_ = 0;
};

// Whether a register write (BAR 0) starts the chain of one of the chip's four DMA channels.
bool StartsDmaChain(int bar, ULONG offset, int width, ULONG value);

// The client driver: a function device object whose extension holds the library's state, a
// descriptor set with a configuration per speed, and an event log fed by its callback.
class UdevClient {
 public:
  // Loads the driver, creates its device objects and initialises the library's extension.
  void CreateClient();
  // Stops the library unless `stopped`, checks the library left no pool or DMA behind, and
  // deletes the devices and the driver.
  void DestroyClient();

  NTSTATUS StartOn(std::vector<UCHAR> resources) {
    return UDev_StartDevice(ext, reinterpret_cast<PCM_PARTIAL_RESOURCE_LIST>(resources.data()));
  }
  NTSTATUS Construct();

  // Events reported through the callback, in order.
  std::vector<ULONG> Events();
  // Waits (at most 10 s) until `count` events of `code` were reported.
  bool WaitForEvents(ULONG code, size_t count = 1);
  size_t CountOf(ULONG code);

  // Called for each event at the library's level; answers the event's status. Tests replace it.
  std::function<NTSTATUS(PUDEV_DESCRIPTOR_SET)> onEvent;
  NTSTATUS OnEvent(PUDEV_DESCRIPTOR_SET set);
  // An onEvent that creates every endpoint of the configuration (with `createFlags`) on
  // SET_CONFIGURATION, keeping their handles, and passes other events to `next`.
  std::function<NTSTATUS(PUDEV_DESCRIPTOR_SET)> CreatingEndpoints(
      ULONG createFlags, std::function<NTSTATUS(PUDEV_DESCRIPTOR_SET)> next = nullptr);

  PDRIVER_OBJECT driver = nullptr;
  PDEVICE_OBJECT fdo = nullptr;
  PDEVICE_OBJECT pdo = nullptr;
  PVOID ext = nullptr;
  bool stopped = false;

  USB_DEVICE_DESCRIPTOR device{};
  USB_DEVICE_QUALIFIER_DESCRIPTOR qualifier{};
  std::vector<UCHAR> fullSpeed, highSpeed, superSpeed;
  std::vector<UCHAR> languages = {4, 3, 0x09, 0x04};
  UDEV_DESCRIPTOR_SET set{};
  std::vector<PVOID> endpointHandles;

 private:
  std::mutex eventsMutex_;
  std::condition_variable eventsChanged_;
  std::vector<ULONG> events_;
};

// The client on the bridge model plugged into a PCI slot, with the USB host's side of the bridge
// (VBUS, resets, SETUP, data and status stages) driven straight through the chip's port.
class UdevTest : public ::testing::Test, public UdevClient {
 public:
  static constexpr platform::hal::PciLocation kWhere{0, 9, 0};

  explicit UdevTest(platform::hw::Usb3380Settings settings = {}) : chip(std::move(settings)) {}

  void SetUp() override;
  void TearDown() override;

  // The translated resources of the bridge's slot: BAR 0 and the interrupt.
  std::vector<UCHAR> Resources(bool memory = true, bool interrupt = true) const;
  static PCM_PARTIAL_RESOURCE_LIST ListOf(std::vector<UCHAR>& bytes) {
    return reinterpret_cast<PCM_PARTIAL_RESOURCE_LIST>(bytes.data());
  }

  NTSTATUS Start() { return StartOn(Resources()); }
  // Runs the library's DPC on the test's thread (at DISPATCH_LEVEL); with ClientHandlesInterrupt
  // set the ISR only masks the chip, and the test chooses when the DPC serves it.
  void RunDpcHere();
  // Start, construct, enable, VBUS and a bus reset at `speed`, the first SETUP answered: the
  // device is addressed with its descriptors chosen.
  void Connect(UsbSpeed speed = UsbSpeed::kHigh);
  // SET_CONFIGURATION(1); the client creates each endpoint of the configuration on the event.
  void Configure(ULONG createFlags = 0);
  // With a high-speed configuration of `endpoints`: connects (constructs, enables and addresses
  // again after the first time) and sends SET_CONFIGURATION(1), creating no endpoint.
  void ConfigureHighSpeedEndpoints(const std::vector<EndpointLayout>& endpoints);

  ULONG Reg(ULONG offset) { return chip.ReadRegister(0, offset, 4); }
  ULONG Indexed(ULONG index);

  platform::hw::Usb3380 chip;
  ChipBus bus{chip};  // what is plugged into the slot
  std::unique_ptr<HostPort> host;
};

// Test data: `length` bytes that differ with the seed and along the buffer.
using tdlink::testing::Pattern;

// Setup packets.
std::array<UCHAR, 8> SetupPacket(UCHAR requestType, UCHAR request, USHORT value, USHORT index, USHORT length);

// A transfer with its own completion event and buffer.
struct TestTransfer {
  explicit TestTransfer(UCHAR index, ULONG length, ULONG flags = 0, size_t offset = 0);
  bool WaitDone();
  UDEV_TRANSFER t{};
  KEVENT done;
  std::vector<UCHAR> storage;
};

}  // namespace udev_test
