#include "usb_device_ids.h"

#include <cstdio>

#include "../usb/usb_descriptor_walker.h"

namespace platform::usbhost {

namespace {

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

std::u16string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return Ascii(buffer);
}

struct ClassTriple {
  UCHAR cls, subClass, protocol;
};

// The class of the device, or of its only interface when the device leaves it to its interfaces.
// Several interfaces under class 0: a composite device (nullopt).
std::optional<ClassTriple> FunctionClass(const EnumeratedDevice& device) {
  const USB_DEVICE_DESCRIPTOR& d = device.device;
  if (d.bDeviceClass != 0) return ClassTriple{d.bDeviceClass, d.bDeviceSubClass, d.bDeviceProtocol};
  auto walker = usb::UsbDescriptorWalker::ForSet(device.configuration);
  auto* config = walker.NextOfType<USB_CONFIGURATION_DESCRIPTOR>(USB_CONFIGURATION_DESCRIPTOR_TYPE);
  if (config == nullptr || config->bNumInterfaces > 1) return std::nullopt;
  auto* interface = walker.NextOfType<USB_INTERFACE_DESCRIPTOR>(USB_INTERFACE_DESCRIPTOR_TYPE);
  if (interface == nullptr) return ClassTriple{0, 0, 0};
  return ClassTriple{interface->bInterfaceClass, interface->bInterfaceSubClass, interface->bInterfaceProtocol};
}

}  // namespace

std::u16string UsbDeviceId(const EnumeratedDevice& device) {
  return Format("USB\\VID_%04X&PID_%04X", device.device.idVendor, device.device.idProduct);
}

std::vector<std::u16string> UsbHardwareIds(const EnumeratedDevice& device) {
  const USB_DEVICE_DESCRIPTOR& d = device.device;
  return {Format("USB\\VID_%04X&PID_%04X&REV_%04X", d.idVendor, d.idProduct, d.bcdDevice), UsbDeviceId(device)};
}

std::vector<std::u16string> UsbCompatibleIds(const EnumeratedDevice& device) {
  std::optional<ClassTriple> c = FunctionClass(device);
  if (!c) {
    return {Ascii("USB\\DevClass_00&SubClass_00&Prot_00"), Ascii("USB\\DevClass_00&SubClass_00"),
            Ascii("USB\\DevClass_00"), Ascii("USB\\COMPOSITE")};
  }
  return {Format("USB\\Class_%02X&SubClass_%02X&Prot_%02X", c->cls, c->subClass, c->protocol),
          Format("USB\\Class_%02X&SubClass_%02X", c->cls, c->subClass), Format("USB\\Class_%02X", c->cls)};
}

bool HasUsableSerialNumber(const EnumeratedDevice& device) {
  const std::u16string& s = device.serialNumber;
  if (s.empty() || s.size() > 126) return false;
  for (char16_t c : s)
    if (c <= 0x20 || c > 0x7E || c == u',') return false;
  return true;
}

std::u16string UsbInstanceId(const EnumeratedDevice& device, ULONG portNumber) {
  if (HasUsableSerialNumber(device)) return device.serialNumber;
  return Format("%u", portNumber);
}

}  // namespace platform::usbhost
