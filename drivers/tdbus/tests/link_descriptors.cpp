#include "drivers/tdbus/tests/link_descriptors.h"

#include <usb.h>

namespace tdbus::testing {

using platform::usbhost::testing::ScriptedDescriptors;

namespace {

void Put16(std::vector<UCHAR>& out, USHORT value) {
  out.push_back(static_cast<UCHAR>(value));
  out.push_back(static_cast<UCHAR>(value >> 8));
}

void AddEndpoint(std::vector<UCHAR>& set, UCHAR address, UCHAR type, USHORT maxPacket, UCHAR interval) {
  set.insert(set.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, type});
  Put16(set, maxPacket);
  set.push_back(interval);
  set.insert(set.end(), {6, USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR_TYPE, 0, 0, 0, 0});
}

}  // namespace

ScriptedDescriptors LinkDescriptors(const DeviceOptions& options) {
  ScriptedDescriptors d = platform::usbhost::testing::VendorDevice(platform::cable::UsbSpeed::Super, {}, kLinkVendor,
                                                                   kLinkProduct, 0x0100);
  d.device[16] = 0;  // no serial number
  struct Endpoint {
    UCHAR address, type;
    USHORT maxPacket;
    UCHAR interval;
  };
  std::vector<Endpoint> endpoints = {
      {0x01, USB_ENDPOINT_TYPE_BULK, 1024, 0},     {0x82, USB_ENDPOINT_TYPE_BULK, 1024, 0},
      {0x03, USB_ENDPOINT_TYPE_BULK, 1024, 0},     {0x84, USB_ENDPOINT_TYPE_BULK, 1024, 0},
      {0x04, USB_ENDPOINT_TYPE_INTERRUPT, 64, 4},  {0x83, USB_ENDPOINT_TYPE_INTERRUPT, 64, 4},
      {0x02, USB_ENDPOINT_TYPE_INTERRUPT, 64, 4},  {0x81, USB_ENDPOINT_TYPE_INTERRUPT, 64, 4},
  };
  if (options.bridgeEndpoint) endpoints.push_back({0x0D, USB_ENDPOINT_TYPE_BULK, 1024, 0});
  d.configuration = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE};
  Put16(d.configuration, static_cast<USHORT>(9 + 9 + endpoints.size() * 13));
  d.configuration.insert(d.configuration.end(), {options.interfaceCount, 1, 0, 0xC0, 1});
  d.configuration.insert(d.configuration.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0,
                                                 static_cast<UCHAR>(endpoints.size()), 0xFF, 0, 0, 0});
  for (const Endpoint& e : endpoints) AddEndpoint(d.configuration, e.address, e.type, e.maxPacket, e.interval);
  d.strings = {{1, u"Korvel Corp."}, {2, u"USB 3.0 Remote Link Adapter"}};
  return d;
}


}  // namespace tdbus::testing
