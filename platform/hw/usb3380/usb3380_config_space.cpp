#include "usb3380_config_space.h"

#include <string>
#include <utility>

#include "../../base/verifier.h"
#include "usb3380_register_bits.h"

namespace platform::hw {

using namespace usb3380;

namespace {

// A configuration read the chip refuses answers all ones, as a read that no device claims does.
constexpr ULONG kConfigReadFailed = 0xFFFFFFFF;

}  // namespace

Usb3380ConfigSpace::Usb3380ConfigSpace(UCHAR revision, std::vector<UCHAR> eeprom, bool eepromThreeByteAddress)
    : eeprom_(std::move(eeprom), eepromThreeByteAddress) {
  Put16(kConfigVendorId, kVendorId);
  Put16(kConfigDeviceId, kDeviceId);
  Put16(kConfigStatus, kStatusCapabilityList);
  Put8(kConfigRevision, revision);
  Put8(kConfigProgrammingInterface, kProgrammingInterfaceUsbDevice);
  Put8(kConfigSubclass, kSubclassUsb);
  Put8(kConfigBaseClass, kBaseClassSerialBus);
  Put16(kConfigSubsystemVendorId, kVendorId);
  Put16(kConfigSubsystemId, kDeviceId);
  Put8(kConfigCapabilitiesPointer, kConfigExpressCapability);
  Put8(kConfigInterruptPin, kInterruptPinA);
  Put8(kConfigExpressCapability, kCapabilityIdExpress);
  Put8(kConfigExpressCapability + 1, kLastCapability);
  Put16(kConfigExpressCapabilities, kExpressCapabilityVersion2);
  Put16(kConfigExpressLinkStatus, kLinkStatusWidthX1 | kLinkStatusSpeed2_5GTs);
}

void Usb3380ConfigSpace::Put16(ULONG at, USHORT value) {
  bytes_[at] = value & 0xFF;
  bytes_[at + 1] = value >> 8;
}

void Usb3380ConfigSpace::Put32(ULONG at, ULONG value) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = (value >> (8 * i)) & 0xFF;
}

ULONG Usb3380ConfigSpace::Dword(ULONG aligned) const {
  if (aligned == kConfigEepromControl) return eeprom_.ReadControl();
  if (aligned == kConfigEepromData) return eeprom_.ReadData();
  if (aligned == kConfigEepromThirdAddressByte) return eeprom_.ReadThirdAddressByte();
  ULONG v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[aligned + i];
  return v;
}

ULONG Usb3380ConfigSpace::Read(ULONG offset, int width) const {
  if ((width != 1 && width != 2 && width != 4) || offset + width > bytes_.size()) {
    VerifierFail("USB3380: configuration read of " + std::to_string(width) + " bytes at " + Hex(offset));
    return kConfigReadFailed;
  }
  ULONG v = 0;
  for (int i = width - 1; i >= 0; --i) {
    ULONG at = offset + i;
    v = (v << 8) | ((Dword(at & ~3u) >> ((at & 3) * 8)) & 0xFF);
  }
  return v;
}

void Usb3380ConfigSpace::Write(ULONG offset, int width, ULONG value) {
  if (width == 4 && offset == kConfigEepromControl) return eeprom_.WriteControl(value);
  if (width == 4 && offset == kConfigEepromData) return eeprom_.WriteData(value);
  if (width == 4 && offset == kConfigEepromThirdAddressByte) return eeprom_.WriteThirdAddressByte(value);
  if (offset == kConfigCommand && (width == 2 || width == 4)) {  // the status bits are not kept
    Put16(kConfigCommand, static_cast<USHORT>(value));
    return;
  }
  if (offset == kConfigBar0 && width == 4) {  // the address the HAL assigns
    Put32(kConfigBar0, value & ~(kBar0Size - 1));
    return;
  }
  if (offset == kConfigInterruptLine && width == 1) {
    Put8(kConfigInterruptLine, static_cast<UCHAR>(value));
    return;
  }
  VerifierFail("USB3380: configuration write of " + std::to_string(width) + " bytes at " + Hex(offset) +
               " (not a register the chip lets software change)");
}

}  // namespace platform::hw
