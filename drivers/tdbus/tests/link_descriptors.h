// The link device as the USB-host side sees it: its hardware id and the descriptors the
// controller side presents at SuperSpeed, for the bus driver's tests and benchmarks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testkit/scripted_usb_device.h"

namespace tdbus::testing {

constexpr USHORT kLinkVendor = 0x10B5;
constexpr USHORT kLinkProduct = 0x5316;
constexpr char16_t kLinkDeviceId[] = u"USB\\VID_10B5&PID_5316";

struct DeviceOptions {
  bool bridgeEndpoint = false;  // the bridge's register endpoint 0x0D as well
  UCHAR interfaceCount = 1;     // bNumInterfaces (the set holds interface 0 only)
  bool parametersKey = true;    // the service key has its "Parameters" subkey
  std::vector<std::pair<std::u16string, std::vector<UCHAR>>> parameters;  // values under it
};

// The descriptors the controller side presents at SuperSpeed.
platform::usbhost::testing::ScriptedDescriptors LinkDescriptors(const DeviceOptions& options);

}  // namespace tdbus::testing
