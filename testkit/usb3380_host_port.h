// The USB host's side of the bridge model, driven straight through the chip's port, and the bridge
// as the HAL sees it in a PCI slot: for the tests of the device-controller library and of the
// driver that links it. Nothing here calls the library.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/hal/pci_bus.h"
#include "platform/hw/usb3380/usb3380.h"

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

// Setup packets.
std::array<UCHAR, 8> SetupPacket(UCHAR requestType, UCHAR request, USHORT value, USHORT index, USHORT length);

}  // namespace udev_test
