// The USB3380 PCI-to-USB 3.0 device bridge (PCI 10B5:3381) as the controller computer sees it.
//
// PCI side: plug it into a slot by handing it to the HAL as a hal::PciDeviceModel (configuration
// space with the serial EEPROM, BAR 0 with the register window, one level-triggered interrupt
// line; DMA reaches host memory only through the slot's BusMemory). USB side: it is a
// UsbDevicePort, which the cable's device end drives; SetListener tells the model whom to call
// back. Every register and bit, with the meaning the model gives it, is in usb3380_registers.h.
//
// The chip is made of its parts, each in its own file: the configuration space
// (usb3380_config_space.h), the register window's dispatch and global registers
// (usb3380_register_file.h), the endpoints and their FIFOs (usb3380_endpoints.h), the DMA channels
// (usb3380_dma.h) and the USB side (usb3380_usb_side.h); this class holds them, takes the lock
// around every call and signals the interrupt line and the listener afterwards.
//
// SetListener returns only when no call to the previous listener is under way, so a listener may
// be destroyed after it; it must not be called from inside a listener call.
//
// All state sits behind one lock: the HAL's threads (ISR, DPC, passive callers) and the cable's
// thread may call at the same time. The interrupt line, BusMemory excepted, and the listener are
// called without that lock held; BusMemory is called with it held and must not call back.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "../../hal/pci_device_model.h"
#include "interrupt_line_signal.h"
#include "usb3380_config_space.h"
#include "usb3380_dma.h"
#include "usb3380_endpoints.h"
#include "usb3380_port_calls.h"
#include "usb3380_register_file.h"
#include "usb3380_settings.h"
#include "usb3380_usb_side.h"
#include "usb_device_port.h"

namespace platform::hw {

class Usb3380 final : public hal::PciDeviceModel, public UsbDevicePort {
 public:
  explicit Usb3380(Usb3380Settings settings = {});
  ~Usb3380() override;
  Usb3380(const Usb3380&) = delete;
  Usb3380& operator=(const Usb3380&) = delete;

  // hal::PciDeviceModel
  ULONG ReadConfig(ULONG offset, int width) override;
  void WriteConfig(ULONG offset, int width, ULONG value) override;
  ULONG BarSize(int bar) const override;
  ULONG ReadRegister(int bar, ULONG offset, int width) override;
  void WriteRegister(int bar, ULONG offset, int width, ULONG value) override;
  void Attach(hal::BusMemory& memory, hal::InterruptLine& line) override;

  // UsbDevicePort
  void SetListener(UsbDevicePortListener* listener) override;
  void VbusChanged(bool present) override;
  void BusReset(UsbSpeed speed) override;
  void Suspend() override;
  void Resume() override;
  UsbHandshake Setup(const UCHAR (&packet)[8]) override;
  UsbHandshake StatusStage() override;
  UsbOutResult Out(UCHAR endpointAddress, const UCHAR* data, size_t length) override;
  UsbInResult In(UCHAR endpointAddress, UCHAR* buffer, size_t capacity) override;
  size_t MaxPacketSize(UCHAR endpointAddress) override;
  size_t OutRoom(UCHAR endpointAddress) override;
  bool Halted(UCHAR endpointAddress) override;

  // Test and machine controls.
  void SetEepromCommandsHang(bool hang);
  std::vector<UCHAR> EepromContents() const;

 private:
  // With mutex_ held: nothing for AfterChange to do, no listener call pending and the line at the
  // level the registers give (the common case of a register access, which then takes no further
  // locks).
  bool SettledLocked() const;
  // Run after the lock is dropped: the interrupt line and the listener.
  void AfterChange();
  void SignalLine();
  void FlushNotifications();

  mutable std::mutex mutex_;
  hal::InterruptLine* line_ = nullptr;
  UsbDevicePortListener* listener_ = nullptr;
  const Usb3380Settings settings_;

  // The parts, all under mutex_. Each holds the parts it works with; the DMA channels and the
  // endpoints know each other, as the register file and the USB side do.
  Usb3380ConfigSpace config_;
  UsbBusState bus_;
  PendingPortCalls calls_;  // taken under mutex_, made after it
  InterruptLineSignal lineSignal_;
  Usb3380Dma dma_;
  Usb3380Endpoints endpoints_;
  Usb3380RegisterFile registers_;
  Usb3380UsbSide usb_;

  std::condition_variable listenerIdle_;
  int listenerCalls_ = 0;  // listener calls under way (SetListener waits for none)
};

}  // namespace platform::hw
