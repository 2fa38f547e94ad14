// Enumeration of a device that has just appeared on a root-hub port, over endpoint 0: a bus reset,
// the first 8 bytes of the device descriptor (for endpoint 0's packet size), SET_ADDRESS, the
// whole device descriptor, the BOS descriptor set (devices of USB 2.01 and later), configuration
// 0's descriptor set, the language ids and the manufacturer, product and serial-number strings;
// at SuperSpeed SET_SEL and SET_ISOCH_DELAY. Runs on the calling thread, one control transfer at
// a time.
//
// What the device answers is untrusted: descriptors are checked for type and length and sets are
// walked within their bounds; a device whose device or configuration descriptor cannot be read is
// not enumerated. A string or BOS set that cannot be read is left empty.
//
// A device may also not answer at all: each request gets a time-out (kEnumerationRequestTimeout,
// the 5 s a standard request may take), after which it is cancelled and counts as failed, so a
// silent device ends its enumeration instead of holding the port. The time-out is real time, not
// platform time: the device is another machine, whose answers a sped-up platform clock does not
// hasten, so a busy device must not look silent because this side's clock runs fast.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "../cable/cable_host_port.h"
#include "../usb/usb_descriptors.h"

namespace platform::usbhost {

struct EnumeratedDevice {
  cable::UsbSpeed speed = cable::UsbSpeed::Full;
  UCHAR address = 0;
  uint16_t ep0MaxPacket = 8;
  USB_DEVICE_DESCRIPTOR device{};
  std::vector<UCHAR> configuration;  // the whole set, wTotalLength bytes
  std::vector<UCHAR> bos;            // empty when the device has none
  USHORT languageId = 0;
  std::u16string manufacturer, product, serialNumber;
};

// Exit latency the host reports in SET_ISOCH_DELAY, in nanoseconds.
constexpr USHORT kIsochDelayNs = 40;

// Real time a request of the enumeration may take.
constexpr std::chrono::milliseconds kEnumerationRequestTimeout{5000};

// A control transfer that waits for its end, at most `timeout`: then it is cancelled (the result
// is Cancelled, or whatever ended it first).
cable::CableHostPort::Result ControlTransferSync(cable::CableHostPort& port, const cable::SetupBytes& setup,
                                                 std::vector<uint8_t> outData, uint16_t ep0MaxPacket,
                                                 std::chrono::milliseconds timeout = kEnumerationRequestTimeout);

cable::SetupBytes MakeSetup(UCHAR requestType, UCHAR request, USHORT value, USHORT index, USHORT length);

// Enumerates the device attached to `port` at `speed` and gives it `address`; nullopt when it
// fails (device gone, a request stalled, a malformed descriptor).
// Each request may take `requestTimeout`.
std::optional<EnumeratedDevice> EnumerateDevice(cable::CableHostPort& port, cable::UsbSpeed speed, UCHAR address,
                                                std::chrono::milliseconds requestTimeout = kEnumerationRequestTimeout);

}  // namespace platform::usbhost
