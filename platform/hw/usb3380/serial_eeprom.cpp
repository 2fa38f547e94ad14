#include "serial_eeprom.h"

#include <cstring>
#include <string>

#include "../../base/verifier.h"

namespace platform::hw {
namespace {

constexpr ULONG kAddressLow = 0x1FFF;
constexpr int kCommandShift = 13;
constexpr ULONG kCommandMask = 0x7u << kCommandShift;
constexpr ULONG kBusy = 1u << 18;
constexpr ULONG kAddressBit13 = 1u << 20;
constexpr size_t kDwordAddressBit13 = size_t{1} << 13;
constexpr ULONG kThirdAddressByte = 0xFF;
constexpr int kThirdAddressByteShift = 16;  // byte address bits 16-23
constexpr ULONG kKeptBits = (1u << 16) | (1u << 17) | (1u << 19) | (1u << 21);
constexpr int kWidthShift = 22;
constexpr int kStatusShift = 24;

constexpr ULONG kRead = 3, kWrite = 2, kWriteEnable = 6, kReadStatus = 5;
constexpr UCHAR kStatusWriteInProgress = 0x01, kStatusWriteEnabled = 0x02;
constexpr int kWriteCycleStatusReads = 2;

}  // namespace

SerialEeprom::SerialEeprom(std::vector<UCHAR> image, bool threeByteAddress)
    : image_(std::move(image)), threeByte_(threeByteAddress) {
  if (image_.empty()) image_.assign(4, 0xFF);
}

ULONG SerialEeprom::ReadControl() const {
  ULONG width = threeByte_ ? 3 : 2;
  return (control_ & (kAddressLow | kCommandMask | kAddressBit13 | kKeptBits)) | (busy_ ? kBusy : 0) |
         (width << kWidthShift) | (static_cast<ULONG>(statusRegister_) << kStatusShift);
}

void SerialEeprom::WriteControl(ULONG value) {
  if (busy_) return;  // a command hangs: the chip ignores further commands until it ends
  control_ = value;
  ULONG command = (value & kCommandMask) >> kCommandShift;
  if (hang_) {
    busy_ = true;
    return;
  }
  Execute(command, value);
}

size_t SerialEeprom::ByteAddress(ULONG control) const {
  size_t dword = (control & kAddressLow) | ((control & kAddressBit13) ? kDwordAddressBit13 : 0);
  size_t address = dword * 4;
  if (threeByte_) address |= static_cast<size_t>(thirdByte_ & kThirdAddressByte) << kThirdAddressByteShift;
  return address % image_.size();
}

void SerialEeprom::Execute(ULONG command, ULONG control) {
  bool writing = busyStatusReads_ > 0;
  switch (command) {
    case kReadStatus:
      statusRegister_ = static_cast<UCHAR>((writing ? kStatusWriteInProgress : 0) |
                                           (writeEnabled_ ? kStatusWriteEnabled : 0));
      if (writing) --busyStatusReads_;
      return;
    case kRead:
    case kWrite:
    case kWriteEnable:
      break;
    default:
      VerifierFail("USB3380: serial EEPROM command " + std::to_string(command) + " is not one the chip knows");
      return;
  }
  if (writing) {
    VerifierFail("USB3380: serial EEPROM command issued while the EEPROM is still writing (wait for ready first)");
    return;
  }
  size_t address = ByteAddress(control);
  if (command == kWriteEnable) {
    writeEnabled_ = true;
  } else if (command == kRead) {
    UCHAR bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = image_[(address + i) % image_.size()];
    std::memcpy(&data_, bytes, 4);
  } else {
    if (!writeEnabled_) {
      VerifierFail("USB3380: serial EEPROM write without a write enable before it");
      return;
    }
    UCHAR bytes[4];
    std::memcpy(bytes, &data_, 4);
    for (int i = 0; i < 4; ++i) image_[(address + i) % image_.size()] = bytes[i];
    writeEnabled_ = false;
    busyStatusReads_ = kWriteCycleStatusReads;
  }
}

void SerialEeprom::SetCommandsHang(bool hang) {
  hang_ = hang;
  if (!hang) busy_ = false;
}

}  // namespace platform::hw
