// What a USB3380 model is built with: the chip revision and id it reports, its serial EEPROM, and
// the endpoint layout it runs.
#pragma once

#include <vector>

#include "../../base/windows_types.h"
#include "usb3380_registers.h"

namespace platform::hw {

// A 16 KiB EEPROM, erased.
constexpr size_t kDefaultEepromBytes = 0x4000;
constexpr UCHAR kErasedEepromByte = 0xFF;

struct Usb3380Settings {
  UCHAR revision = usb3380::kRevisionAB;  // indexed register 3: kRevisionAB or kRevisionAA
  std::vector<UCHAR> eeprom = std::vector<UCHAR>(kDefaultEepromBytes, kErasedEepromByte);  // a power of two in size
  bool eepromThreeByteAddress = false;
  ULONG chipId = usb3380::kChipIdUsb3;  // register 0x84; kChipIdUsb2 is the USB 2.0 part of the family
  bool legacyLayout = false;  // 0x90 bit 11 reads 0: one direction per endpoint (see the registers)
};

}  // namespace platform::hw
