// The bridge's PCI configuration space: the identity the HAL and Plug and Play read (ids, class,
// revision, subsystem), BAR 0, the interrupt pin and line, a PCI Express capability that reports
// the link, and the serial EEPROM's registers (serial_eeprom.h). Offsets and values are named in
// usb3380_registers.h; what software may write is listed there too.
//
// Not locked: the chip calls it under its own lock.
#pragma once

#include <array>
#include <vector>

#include "../../base/windows_types.h"
#include "serial_eeprom.h"
#include "usb3380_registers.h"

namespace platform::hw {

class Usb3380ConfigSpace {
 public:
  Usb3380ConfigSpace(UCHAR revision, std::vector<UCHAR> eeprom, bool eepromThreeByteAddress);

  // Widths 1, 2 or 4; an access of another width, or past the end, is reported (reads then answer
  // all ones).
  ULONG Read(ULONG offset, int width) const;
  void Write(ULONG offset, int width, ULONG value);

  SerialEeprom& Eeprom() { return eeprom_; }
  const SerialEeprom& Eeprom() const { return eeprom_; }

 private:
  ULONG Dword(ULONG aligned) const;
  void Put8(ULONG at, UCHAR value) { bytes_[at] = value; }
  void Put16(ULONG at, USHORT value);
  void Put32(ULONG at, ULONG value);

  std::array<UCHAR, usb3380::kConfigSpaceSize> bytes_{};
  SerialEeprom eeprom_;
};

}  // namespace platform::hw
