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

#include "usbdevcore.h"
#include "testkit/usb3380_host_port.h"
#include "testkit/test_pattern.h"

namespace udev_test {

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

// A transfer with its own completion event and buffer.
struct TestTransfer {
  explicit TestTransfer(UCHAR index, ULONG length, ULONG flags = 0, size_t offset = 0);
  bool WaitDone();
  UDEV_TRANSFER t{};
  KEVENT done;
  std::vector<UCHAR> storage;
};

}  // namespace udev_test
