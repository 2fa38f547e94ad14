// The USB side of a device-controller chip as the thing it is plugged into sees it: the cable's
// device end drives the bus (VBUS, reset with the speed it negotiated, suspend and resume, SETUP,
// data and status stages) and hears back when the device appears on the bus or has something new
// for a transaction that was NAKed.
//
// Data moves in batches, not one packet per call: Out takes a run of bytes that stands for a
// sequence of packets of the endpoint's max packet size (a trailing piece shorter than that, or an
// empty run, is a short or zero-length packet) and accepts as many whole packets as the endpoint
// can take; In hands back whole packets up to the capacity given and stops after a short one.
#pragma once

#include <cstddef>

#include "../../base/windows_types.h"

namespace platform::hw {

enum class UsbSpeed { kNone = 0, kFull = 1, kHigh = 2, kSuper = 3 };

enum class UsbHandshake {
  kAck,         // done (for Out/In: at least the bytes reported moved)
  kNak,         // the endpoint cannot take or give anything now; EndpointReady says when to retry
  kStall,       // the endpoint is halted, or the request was refused
  kBabble,      // In: the next packet is larger than the capacity the host offered
  kNoResponse,  // no such endpoint, or the device is not on the bus
};

struct UsbOutResult {
  UsbHandshake handshake;
  size_t accepted;  // bytes of whole packets taken
};

struct UsbInResult {
  UsbHandshake handshake;
  size_t length;     // bytes written to the buffer
  bool shortPacket;  // the last packet was short or zero-length: the transfer ended
  // The packet size the data left by, read with it: the endpoint may be gone the moment after
  // (a reset), and its packets must still be told apart. 0 when no data was taken.
  size_t maxPacket = 0;
};

// Implemented by whatever the device's port is plugged into. Called on the thread that caused the
// change (a driver's register write or the caller of a UsbDevicePort method), never with the
// chip's lock held, so it may call back into the port.
class UsbDevicePortListener {
 public:
  virtual ~UsbDevicePortListener() = default;
  // The device's pull-up: the host sees a device attach (true) or detach (false).
  virtual void BusPresenceChanged(bool present) = 0;
  // A transaction on this endpoint address that was NAKed may now make progress (0x00 also
  // covers endpoint 0's status stage).
  virtual void EndpointReady(UCHAR endpointAddress) = 0;
  // The device signals resume while suspended (remote wake-up).
  virtual void RemoteWakeup() = 0;
};

class UsbDevicePort {
 public:
  virtual ~UsbDevicePort() = default;
  virtual void SetListener(UsbDevicePortListener* listener) = 0;

  virtual void VbusChanged(bool present) = 0;
  virtual void BusReset(UsbSpeed speed) = 0;
  virtual void Suspend() = 0;
  virtual void Resume() = 0;

  virtual UsbHandshake Setup(const UCHAR (&packet)[8]) = 0;
  virtual UsbHandshake StatusStage() = 0;
  virtual UsbOutResult Out(UCHAR endpointAddress, const UCHAR* data, size_t length) = 0;
  virtual UsbInResult In(UCHAR endpointAddress, UCHAR* buffer, size_t capacity) = 0;
  // The endpoint's max packet size at the current speed; 0 for an endpoint the device does not
  // have enabled.
  virtual size_t MaxPacketSize(UCHAR endpointAddress) = 0;
  // Bytes an OUT endpoint takes now without a NAK (its FIFO's room and what a DMA chain draining it
  // has left); 0 for an endpoint that would NAK or STALL, or that the device does not have enabled.
  virtual size_t OutRoom(UCHAR endpointAddress) = 0;
  // True while the endpoint is halted (it answers STALL); false for endpoint 0 and for an
  // endpoint the device does not have enabled.
  virtual bool Halted(UCHAR endpointAddress) = 0;
};

}  // namespace platform::hw
