// The identifiers a hub gives the PDO of a device it enumerated, built from its descriptors:
//   device id        USB\VID_vvvv&PID_pppp
//   hardware ids     USB\VID_vvvv&PID_pppp&REV_rrrr, USB\VID_vvvv&PID_pppp
//   compatible ids   USB\Class_cc&SubClass_ss&Prot_pp, USB\Class_cc&SubClass_ss, USB\Class_cc (from the
//                    device descriptor, or from the only interface when the device leaves its class
//                    to the interface); a device of several interfaces that leaves its class to
//                    them: USB\DevClass_00&SubClass_00&Prot_00, USB\DevClass_00&SubClass_00,
//                    USB\DevClass_00, USB\COMPOSITE
//   instance id      the serial number when the device has a usable one, else the port number
// Hexadecimal digits are upper case. A serial number is usable when it is not empty, at most 126
// characters long and made only of printable ASCII other than space and ',' (it becomes part of a device
// instance path).
#pragma once

#include <string>
#include <vector>

#include "usb_enumeration.h"

namespace platform::usbhost {

std::u16string UsbDeviceId(const EnumeratedDevice& device);
std::vector<std::u16string> UsbHardwareIds(const EnumeratedDevice& device);
std::vector<std::u16string> UsbCompatibleIds(const EnumeratedDevice& device);
bool HasUsableSerialNumber(const EnumeratedDevice& device);
std::u16string UsbInstanceId(const EnumeratedDevice& device, ULONG portNumber);

}  // namespace platform::usbhost
