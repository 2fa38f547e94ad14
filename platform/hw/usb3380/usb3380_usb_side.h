// The bridge's USB side: the bus as the cable's device end drives it (VBUS, the pull-up, reset and
// speed, suspend and resume), control transfers on endpoint 0, the data transactions of endpoints
// 1-4 and the register-write endpoint 0x0D; and the registers that show the bus to the driver
// (0x80, 0x8C, 0x90, 0x98, 0x9C, 0xA4, 0x820) and the causes it latches for interrupt status
// 0x28 and 0x2C. The meaning of every bit is in usb3380_registers.h.
//
// Not locked: the chip calls it under its own lock.
#pragma once

#include <cstddef>

#include "../../base/windows_types.h"
#include "usb3380_endpoints.h"
#include "usb3380_port_calls.h"
#include "usb_device_port.h"

namespace platform::hw {

class Usb3380Dma;
class Usb3380RegisterFile;

class Usb3380UsbSide {
 public:
  Usb3380UsbSide(UsbBusState& bus, Usb3380Endpoints& endpoints, Usb3380Dma& dma, PendingPortCalls& calls,
                 Usb3380RegisterFile& registers)
      : bus_(bus), endpoints_(endpoints), dma_(dma), calls_(calls), registers_(registers) {}

  // The USB registers; false for an offset that is none of them (or a write to a read-only one).
  bool ReadRegister(ULONG reg, ULONG* value) const;
  bool WriteRegister(ULONG reg, ULONG value, ULONG laneMask);

  // What the USB side latches in interrupt status 0 (SETUP) and shows in status 1; acknowledging
  // clears those bits.
  ULONG Status0Latches() const { return status0Latches_; }
  void AcknowledgeStatus0(ULONG bits) { status0Latches_ &= ~bits; }
  ULONG Status1() const;
  void AcknowledgeStatus1(ULONG bits);

  // The bus events; false when the event changes nothing.
  bool VbusChanged(bool present);
  bool BusReset(UsbSpeed speed);
  bool Suspend();
  bool Resume();

  // The transactions, as UsbDevicePort describes them.
  UsbHandshake Setup(const UCHAR (&packet)[8]);
  UsbHandshake StatusStage();
  UsbOutResult Out(UCHAR endpointAddress, const UCHAR* data, size_t length);
  UsbInResult In(UCHAR endpointAddress, UCHAR* buffer, size_t capacity);
  size_t MaxPacketSize(UCHAR endpointAddress) const;
  size_t OutRoom(UCHAR endpointAddress) const;
  bool Halted(UCHAR endpointAddress) const;

 private:
  enum class ControlPhase { kIdle, kData, kStatus };

  bool OnBus() const;
  bool PullUp() const { return vbus_ && (usbControl_ & usb3380::kUsbControlDetectEnable); }
  void LeaveBus();
  void NotePresence();
  bool ChipAnswers(const UCHAR (&packet)[8]) const;
  UsbOutResult Ep0Out(const UCHAR* data, size_t length);
  UsbOutResult RegisterCommands(const UCHAR* data, size_t length);
  UsbInResult InFromFifo(EndpointFifo& fifo, size_t maxPacket, UCHAR* buffer, size_t capacity, EndpointSide& side,
                         int dmaEndpoint);

  UsbBusState& bus_;
  Usb3380Endpoints& endpoints_;
  Usb3380Dma& dma_;
  PendingPortCalls& calls_;
  Usb3380RegisterFile& registers_;

  bool vbus_ = false, suspended_ = false;
  ControlPhase phase_ = ControlPhase::kIdle;
  bool hostWaitingStatus_ = false;
  bool presenceSignalled_ = false;
  ULONG stdResponse_ = 0, usbControl_ = 0, deviceAddress_ = 0;
  ULONG setup0123_ = 0, setup4567_ = 0;
  ULONG status0Latches_ = 0, status1Latches_ = 0;
};

}  // namespace platform::hw
