#include "serial_eeprom_access.h"

#include <wdm.h>

namespace {

constexpr ULONG kControl = 0x260;
constexpr ULONG kData = 0x264;
constexpr ULONG kThirdAddressByte = 0x26C;

constexpr ULONG kCommandInProgress = 1u << 18;
constexpr ULONG kReadBeforeWait = 1u << 19;
constexpr ULONG kAddressBit13 = 1u << 20;
constexpr ULONG kThreeByteWidth = 3u << 22;
constexpr ULONG kWriteInProgress = 1u << 24;

constexpr ULONG kCommandRead = 0x6000;
constexpr ULONG kCommandWrite = 0x4000;
constexpr ULONG kCommandWriteEnable = 0xC000;
constexpr ULONG kCommandReadStatus = 0xA000;

constexpr int kPolls = 10000;

bool BridgeFound(PDEVICE_EXTENSION extension) { return extension->PciLocation[0] != 0 || extension->PciLocation[1] != 0; }

ULONG ReadConfig(PDEVICE_EXTENSION extension, ULONG offset) {
  ULONG value = 0;
  if (BridgeFound(extension) &&
      HalGetBusDataByOffset(PCIConfiguration, extension->PciLocation[0], extension->PciLocation[1], &value, offset,
                            sizeof value) != sizeof value)
    value = 0;
  return value;
}

VOID WriteConfig(PDEVICE_EXTENSION extension, ULONG offset, ULONG value) {
  if (!BridgeFound(extension)) return;
  HalSetBusDataByOffset(PCIConfiguration, extension->PciLocation[0], extension->PciLocation[1], &value, offset,
                        sizeof value);
}

// Starts a command and waits until the chip has run it.
NTSTATUS Command(PDEVICE_EXTENSION extension, ULONG control) {
  WriteConfig(extension, kControl, control);
  for (int i = 0; i < kPolls; ++i)
    if ((ReadConfig(extension, kControl) & kCommandInProgress) == 0) return STATUS_SUCCESS;
  return STATUS_IO_TIMEOUT;
}

// Waits until the EEPROM has no write cycle running; `ready` gets the control register then.
NTSTATUS WaitUntilReady(PDEVICE_EXTENSION extension, PULONG ready) {
  ULONG v = ReadConfig(extension, kControl);
  ULONG base = v & 0x8EFF1FFF;
  if (v & kReadBeforeWait) {
    NTSTATUS status = Command(extension, base | kCommandRead);
    if (!NT_SUCCESS(status)) return status;
    base = v & 0x8EF71FFF;
  }
  for (int i = 0; i < kPolls; ++i) {
    NTSTATUS status = Command(extension, base | kCommandReadStatus);
    if (!NT_SUCCESS(status)) return status;
    ULONG control = ReadConfig(extension, kControl);
    if ((control & kWriteInProgress) == 0) {
      *ready = control;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_UNSUCCESSFUL;
}

ULONG AddressBits(ULONG address) { return (address & 0x1FFF) | ((address & 0x2000) ? kAddressBit13 : 0); }

VOID ClearThirdAddressByte(PDEVICE_EXTENSION extension, ULONG ready) {
  if ((ready & kThreeByteWidth) == kThreeByteWidth)
    WriteConfig(extension, kThirdAddressByte, ReadConfig(extension, kThirdAddressByte) & ~0xFFu);
}

// The EEPROM ready and, on a three-byte part, the third address byte 0.
NTSTATUS PrepareAccess(PDEVICE_EXTENSION extension, PULONG ready) {
  NTSTATUS status = WaitUntilReady(extension, ready);
  if (NT_SUCCESS(status)) ClearThirdAddressByte(extension, *ready);
  return status;
}

class EepromHold {
 public:
  explicit EepromHold(PDEVICE_EXTENSION extension) : extension_(extension) {
    KeWaitForSingleObject(&extension_->EepromLock, Executive, KernelMode, FALSE, nullptr);
  }
  ~EepromHold() { KeReleaseMutex(&extension_->EepromLock, FALSE); }
  EepromHold(const EepromHold&) = delete;
  EepromHold& operator=(const EepromHold&) = delete;

 private:
  PDEVICE_EXTENSION extension_;
};

}  // namespace

VOID InitializeEepromAccess(PDEVICE_EXTENSION extension) { KeInitializeMutex(&extension->EepromLock, 0); }

NTSTATUS ReadEepromDword(PDEVICE_EXTENSION extension, ULONG address, PULONG value) {
  if (!BridgeFound(extension)) return STATUS_UNSUCCESSFUL;
  EepromHold hold(extension);
  ULONG ready = 0;
  NTSTATUS status = PrepareAccess(extension, &ready);
  if (!NT_SUCCESS(status)) return status;
  status = Command(extension, (ready & 0xFFEF6000) | kCommandRead | AddressBits(address));
  if (!NT_SUCCESS(status)) return status;
  *value = ReadConfig(extension, kData);
  return STATUS_SUCCESS;
}

NTSTATUS WriteEepromDword(PDEVICE_EXTENSION extension, ULONG address, ULONG value) {
  if (!BridgeFound(extension)) return STATUS_UNSUCCESSFUL;
  EepromHold hold(extension);
  ULONG ready = 0;
  NTSTATUS status = PrepareAccess(extension, &ready);
  if (!NT_SUCCESS(status)) return status;
  status = Command(extension, (ready & 0xFFEF0000) | kCommandWriteEnable);
  if (!NT_SUCCESS(status)) return status;
  WriteConfig(extension, kData, value);
  return Command(extension, (ready & 0xFFEF0000) | kCommandWrite | AddressBits(address));
}
