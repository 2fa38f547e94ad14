// The bridge's endpoints 0-4 and their FIFOs, as the register blocks at 0x300 + 0x20k (the IN sides
// of endpoints 1-4 0xC0 above), the FIFO registers at 0x500 and the max-packet indexed registers
// show them; the meaning of every bit is in usb3380_registers.h. The USB side moves packets through
// the same endpoints (usb3380_usb_side.h) and the DMA channel bound to an endpoint moves its FIFO's
// bytes to and from bus memory (usb3380_dma.h).
//
// Not locked: the chip calls it under its own lock.
#pragma once

#include <array>

#include "../../base/windows_types.h"
#include "endpoint_fifo.h"
#include "usb3380_port_calls.h"
#include "usb3380_registers.h"
#include "usb_device_port.h"

namespace platform::hw {

class Usb3380Dma;

// What the endpoints depend on of the bus; the USB side keeps it.
struct UsbBusState {
  UsbSpeed speed = UsbSpeed::kNone;  // what the last bus reset chose; none while off the bus
  bool controlDataIn = false;        // the current control request's data stage is IN
};

// One direction's register set and FIFO.
struct EndpointSide {
  ULONG features = 0;
  ULONG irqEnable = 0;
  ULONG status = 0;  // latches only
  EndpointFifo fifo;

  bool Has(int feature) const { return (features & usb3380::FeatureBit(feature)) != 0; }
  void Set(int feature) { features |= usb3380::FeatureBit(feature); }
  void Clear(int feature) { features &= ~usb3380::FeatureBit(feature); }
};

struct Endpoint {
  ULONG config = 0;
  bool byteCountArmed = false;
  EndpointSide out, in;  // endpoint 0: `out` holds the register set, the FIFOs are split by direction
  ULONG fifoRegister = 0;
};

class Usb3380Endpoints {
 public:
  Usb3380Endpoints(const UsbBusState& bus, bool legacyLayout, PendingPortCalls& calls, Usb3380Dma& dma);

  Endpoint& operator[](int k) { return endpoints_[k]; }
  const Endpoint& operator[](int k) const { return endpoints_[k]; }

  // The endpoint blocks; false for an offset that is no register there (the register file reports
  // it). Data registers take 32-bit accesses only.
  bool ReadRegister(ULONG reg, int width, ULONG* value);
  bool WriteRegister(ULONG reg, ULONG value, ULONG laneMask, int width);
  // FIFO base and size of endpoints 1-4; false for an offset that is not one.
  bool ReadFifoRegister(ULONG reg, ULONG* value) const;
  bool WriteFifoRegister(ULONG reg, ULONG value, ULONG laneMask);
  // The max packet sizes in the indexed registers; false for an index that is not one.
  bool ReadMaxPacketSize(ULONG index, ULONG* value) const;
  bool WriteMaxPacketSize(ULONG index, ULONG value);

  // Device init: every FIFO flushed; with the USB-side reset also NAK and short-packet state.
  void FlushFifos();
  void ResetUsbSide();
  // The FIFOs sized for the current speed and FIFO registers.
  void SizeFifos();

  // Endpoint k's side (its OUT side and register set at B, its IN side at B + 0xC0) interrupts:
  // its status AND its interrupt enable is nonzero.
  bool Interrupting(int k, bool inSide) const;

  // The endpoint 1-4 that serves endpoint `number` in that direction, or -1.
  int Find(UCHAR number, bool in) const;
  // Endpoint k (1-4) is enabled for that direction.
  bool Serves(int k, bool in) const;
  // The max packet size of endpoint k's side at the current speed (0: not set for this speed).
  size_t MaxPacket(int k, bool inSide) const;
  // The same, reported when it is unset or larger than the FIFO.
  bool MaxPacketKnown(int k, bool inSide, size_t* maxPacket) const;

  // Tells the port's listener that endpoint k's address in that direction may make progress.
  void NoteReady(int k, bool in);
  // An OUT FIFO emptied (by a PIO read or a DMA chain) far enough for a packet again: the host
  // that found it full hears it may retry.
  void NoteOutFifoRoom(int k, size_t roomBefore);

  bool Legacy() const { return legacy_; }

 private:
  EndpointSide& RegisterSide(int k, bool inSide) { return inSide ? endpoints_[k].in : endpoints_[k].out; }
  // The direction a register access of endpoint k (1-4) moves data in: its side in the enhanced
  // layout, the endpoint's configured direction in the legacy one.
  bool DirectionIn(int k, bool inSide) const;
  UCHAR Address(int k, bool in) const;
  size_t FifoCapacity(int k, bool inSide) const;
  ULONG SideStatus(int k, bool inSide) const;
  ULONG Available(int k, bool inSide) const;
  bool LegacyInSideWrite(int k, ULONG off, ULONG value, ULONG laneMask);
  void WriteResponse(int k, bool inSide, ULONG value);
  void WriteSideStatus(int k, bool inSide, ULONG value);
  void WriteData(int k, bool inSide, ULONG value);
  ULONG ReadData(int k, bool inSide);
  void EndInPacket(int k);

  const UsbBusState& bus_;
  const bool legacy_;
  PendingPortCalls& calls_;
  Usb3380Dma& dma_;
  std::array<Endpoint, usb3380::kEndpointCount> endpoints_;
  // [side (0 out, 1 in)][endpoint 1-4][speed slot]
  std::array<ULONG, 2 * (usb3380::kEndpointCount - 1) * usb3380::kSpeedSlots> maxPacket_{};
};

}  // namespace platform::hw
