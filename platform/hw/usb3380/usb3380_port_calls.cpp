#include "usb3380_port_calls.h"

#include "../usb/usb_descriptors.h"

namespace platform::hw {

void PendingPortCalls::EndpointReady(UCHAR endpointAddress) {
  int bit = (endpointAddress & USB_ENDPOINT_ADDRESS_MASK) +
            (USB_ENDPOINT_DIRECTION_IN(endpointAddress) ? kInEndpointsShift : 0);
  readyEndpoints_ |= 1u << bit;
}

PendingPortCalls PendingPortCalls::Take() {
  PendingPortCalls taken = *this;
  *this = PendingPortCalls();
  return taken;
}

void PendingPortCalls::MakeTo(UsbDevicePortListener& listener) const {
  if (presence_ != kUnchanged) listener.BusPresenceChanged(presence_ == kPresent);
  for (int bit = 0; bit < 32; ++bit) {
    if (!(readyEndpoints_ & (1u << bit))) continue;
    bool in = bit >= kInEndpointsShift;
    listener.EndpointReady(static_cast<UCHAR>((bit - (in ? kInEndpointsShift : 0)) | (in ? USB_ENDPOINT_DIRECTION_MASK : 0)));
  }
  if (wakeup_) listener.RemoteWakeup();
}

}  // namespace platform::hw
