// A link device on a USB-host computer for the bus driver's tests: tdbus.sys installed in the
// computer's image and bound to the device's ID, a scripted device on the cable's far end with the
// descriptors the controller side presents, the root hub in the Plug and Play tree, and a lower
// filter between the driver and the USB PDO that logs every URB the driver sends and can fail a
// power-up.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wdm.h>

#include "drivers/tdbus/bus_device.h"
#include "drivers/tdbus/tests/link_descriptors.h"
#include "platform/hw/usbhost/usb_root_hub.h"
#include "testkit/device_interface_access.h"
#include "testkit/pending_channel_io.h"
#include "testkit/scripted_usb_device.h"
#include "testkit/temp_drives.h"
#include "testkit/test_pattern.h"

namespace tdbus::testing {

using tdlink::testing::Pattern;

constexpr auto kDeadline = std::chrono::seconds(20);

// One URB as the driver sent it down.
struct SentUrb {
  USHORT function;
  USBD_PIPE_HANDLE pipe;
  ULONG length;
};



class LinkDeviceTest : public platform::win32::testing::TempDrives {
 protected:
  // Installs the driver and plugs the device in; waits for the link interface unless the device
  // is not expected to start.
  void SetUp() override {
    StartWith(Options());
    if (!HasFatalFailure()) PlugIn(StartsWorking());
  }
  void TearDown() override;
  virtual DeviceOptions Options() const { return {}; }
  virtual bool StartsWorking() const { return true; }

  void StartWith(const DeviceOptions& options);
  void PlugIn(bool expectInterface);

  // The function device object and its extension (the top of the device's stack).
  PDEVICE_OBJECT Fdo() const;
  PDEVICE_EXTENSION Extension() const { return BusExtension(Fdo()); }
  std::u16string InstancePath() const;

  // Interface events of GUID_DEVINTERFACE_TDBUS: waits for the next one, true for an arrival.
  bool WaitForInterfaceEvent(bool arrival);
  // True when no interface event is waiting.
  bool NoInterfaceEvent();
  std::u16string InterfaceName() const { return interfaceName_; }
  bool InterfaceEnabled() const;

  // Opens the interface followed by `channel` ("\DmaSet2", or "" for the device itself).
  NTSTATUS Open(const std::u16string& channel, HANDLE* file);
  // The channel id the driver gave the open file.
  ULONG ChannelOf(HANDLE file);

  // The answer to an I/O control.
  struct Reply {
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    std::vector<uint8_t> output;  // the caller's output buffer afterwards
  };
  // Sends `code` on `file` from user mode; the output buffer of `outputLength` bytes starts as 0xEE.
  Reply Control(HANDLE file, ULONG code, std::vector<uint8_t> input, ULONG outputLength);
  // The same from kernel mode (IoBuildDeviceIoControlRequest), with no file object.
  Reply KernelControl(ULONG code, std::vector<uint8_t> input, ULONG outputLength);

  // A read or write in flight.
  using Io = link_testing::PendingIo;
  std::unique_ptr<Io> StartRead(HANDLE file, ULONG length);
  std::unique_ptr<Io> StartWrite(HANDLE file, std::vector<uint8_t> data);
  // Waits for the request to end; false after the deadline.
  bool Wait(Io& io);

  // Waits until the I/O count is at its resting value 1; false after the deadline.
  bool WaitForIdle();
  // Waits until `condition` holds (checked whenever the driver may have moved on).
  bool WaitUntil(const std::function<bool()>& condition);

  // The URBs sent so far, and a wait for the driver to have sent `count` bulk or interrupt
  // transfers on `pipe`.
  std::vector<SentUrb> SentUrbs() const;
  std::vector<ULONG> TransferLengths(USBD_PIPE_HANDLE pipe) const;
  bool WaitForTransfers(USBD_PIPE_HANDLE pipe, size_t count);
  void ClearSentUrbs();
  // The next device power-up fails in the filter below the driver.
  void FailNextPowerUp();
  // From now on the filter holds every bulk or interrupt transfer of at least `minLength` bytes on
  // `pipe` for `delay` (platform time) before it passes it down; a zero delay ends the holding.
  void DelayTransfers(USBD_PIPE_HANDLE pipe, ULONG minLength, std::chrono::milliseconds delay);

  // A REG_BINARY value of the instance key "Parameters\0000"; empty when missing.
  std::vector<UCHAR> InstanceValue(std::u16string_view name);

  platform::usbhost::testing::ScriptedUsbDevice& Device() { return *device_; }
  platform::usbhost::UsbRootHub& Hub() { return *hub_; }

 private:
  std::unique_ptr<platform::usbhost::testing::ScriptedUsbDevice> device_;
  std::unique_ptr<platform::usbhost::UsbRootHub> hub_;
  PDRIVER_OBJECT filter_ = nullptr;
  std::unique_ptr<tdlink::testing::InterfaceEventQueue> interfaceEvents_;
  std::u16string interfaceName_;
  bool started_ = false;
};

// The fixture `Base` on a device that has the bridge's register endpoint 0x0D as well.
template <typename Base>
class WithBridgeEndpoint : public Base {
 protected:
  DeviceOptions Options() const override {
    DeviceOptions options = Base::Options();
    options.bridgeEndpoint = true;
    return options;
  }
};

// The little-endian bytes of `words`, as the device reads 32-bit fields.
inline std::vector<uint8_t> Words(std::initializer_list<ULONG> words) {
  std::vector<uint8_t> bytes;
  for (ULONG word : words)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
  return bytes;
}

}  // namespace tdbus::testing
