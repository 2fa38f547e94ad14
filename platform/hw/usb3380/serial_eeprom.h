// The bridge's serial EEPROM as its PCI configuration registers show it.
//
// 0x260 control and status:
//   bits 0-12  dword address, bits 0-12; bit 20 is address bit 13 (a 16-bit byte address)
//   bits 13-15 command, started by the write: 3 read (dword to 0x264), 2 write (0x264 to the
//              dword; needs a write enable first), 6 write enable, 5 read the EEPROM's status
//              register into bits 24-31. Any other command is a driver fault.
//   bit 18     command in progress (read-only). Commands finish at once unless the test control
//              SetCommandsHang holds them, which is how a command that times out is produced.
//   bits 16, 17, 19, 21  kept as written: the drivers read them back and write them again and
//              give them no meaning of their own; the model never sets them.
//   bits 22-23 address width (read-only): 2 two address bytes, 3 three (the EEPROM's size says).
//   bits 24-31 the EEPROM status register from the last read-status command (read-only):
//              bit 24 write in progress, bit 25 write enabled. A write keeps the EEPROM busy for
//              two status reads, so that a driver's wait for ready is exercised.
// 0x264 data of the last read, data for the next write.
// 0x26C bits 0-7: the third address byte (byte address bits 16-23) of a three-byte EEPROM; the
//       other bits are kept as written.
// A read, write or write enable while the EEPROM is still busy writing is a driver fault (the
// drivers wait for ready first), reported and refused; so is a write without a write enable.
#pragma once

#include <vector>

#include "../../base/windows_types.h"

namespace platform::hw {

class SerialEeprom {
 public:
  // `image` is the EEPROM's contents (its size a power of two); addresses wrap at its end.
  SerialEeprom(std::vector<UCHAR> image, bool threeByteAddress);

  ULONG ReadControl() const;
  void WriteControl(ULONG value);
  ULONG ReadData() const { return data_; }
  void WriteData(ULONG value) { data_ = value; }
  ULONG ReadThirdAddressByte() const { return thirdByte_; }
  void WriteThirdAddressByte(ULONG value) { thirdByte_ = value; }

  // While set, every command stays in progress and does nothing; clearing it drops the command.
  void SetCommandsHang(bool hang);
  const std::vector<UCHAR>& Contents() const { return image_; }

 private:
  size_t ByteAddress(ULONG control) const;
  void Execute(ULONG command, ULONG control);

  std::vector<UCHAR> image_;
  bool threeByte_;
  ULONG control_ = 0;  // address, command and the kept bits as last written
  ULONG data_ = 0;
  ULONG thirdByte_ = 0;
  UCHAR statusRegister_ = 0;  // as last read by a read-status command
  bool writeEnabled_ = false;
  int busyStatusReads_ = 0;  // status reads left until a write cycle ends
  bool hang_ = false;
  bool busy_ = false;
};

}  // namespace platform::hw
