// The calls the bridge owes the listener of its USB port: noted, under the chip's lock, where the
// change happens (an endpoint that can make progress again, the pull-up coming or going, a remote
// wake-up), and made once the lock is dropped, in that order: presence, the endpoints by address
// (OUT 0-15, then IN 0x80-0x8F), wake-up.
#pragma once

#include "../../base/windows_types.h"
#include "usb_device_port.h"

namespace platform::hw {

class PendingPortCalls {
 public:
  void EndpointReady(UCHAR endpointAddress);
  void PresenceChanged(bool present) { presence_ = present ? kPresent : kAbsent; }
  void RemoteWakeup() { wakeup_ = true; }

  bool Any() const { return readyEndpoints_ != 0 || presence_ != kUnchanged || wakeup_; }
  // What is pending; none is left.
  PendingPortCalls Take();
  void MakeTo(UsbDevicePortListener& listener) const;

 private:
  enum Presence { kUnchanged, kAbsent, kPresent };
  static constexpr int kInEndpointsShift = 16;  // bit n: OUT endpoint n; bit 16 + n: IN endpoint n

  ULONG readyEndpoints_ = 0;
  Presence presence_ = kUnchanged;
  bool wakeup_ = false;
};

}  // namespace platform::hw
