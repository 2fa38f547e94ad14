#include "pci_config_control.h"

#include <cstring>

#include "pci_bus.h"
#include "../kernel/irql_control.h"

namespace platform::hal {
namespace {

// The widest naturally aligned access that starts at `offset` and fits in `remaining` bytes, as
// a configuration cycle moves at most one aligned dword.
int AccessWidth(ULONG offset, ULONG remaining) {
  if (offset % 4 == 0 && remaining >= 4) return 4;
  if (offset % 2 == 0 && remaining >= 2) return 2;
  return 1;
}

ULONG ClampedLength(ULONG offset, ULONG length) {
  if (offset >= kPciConfigSpaceSize) return 0;
  return length < kPciConfigSpaceSize - offset ? length : kPciConfigSpaceSize - offset;
}

// An empty slot answers PCI_INVALID_VENDORID in the vendor ID and a count of 2, never more than
// the caller's buffer holds.
ULONG AnswerEmptySlot(void* buffer, ULONG offset, ULONG length) {
  auto* bytes = static_cast<UCHAR*>(buffer);
  for (ULONG i = 0; i < length && offset + i < 2; ++i) bytes[i] = 0xFF;
  return length < 2 ? length : 2;
}

}  // namespace

ULONG ReadPciConfig(ULONG bus, ULONG slotNumber, void* buffer, ULONG offset, ULONG length, const char* what) {
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, what)) return 0;
  if (!PciBusExists(bus)) return 0;
  std::shared_ptr<PciFunction> function = FindPciFunction(bus, slotNumber);
  PciDeviceModel* model = function ? function->model.load() : nullptr;
  if (model == nullptr) return AnswerEmptySlot(buffer, offset, length);
  ULONG total = ClampedLength(offset, length);
  auto* bytes = static_cast<UCHAR*>(buffer);
  for (ULONG done = 0; done < total;) {
    int width = AccessWidth(offset + done, total - done);
    ULONG value = model->ReadConfig(offset + done, width);
    std::memcpy(bytes + done, &value, width);  // little-endian, as the bus is
    done += width;
  }
  return total;
}

ULONG WritePciConfig(ULONG bus, ULONG slotNumber, const void* buffer, ULONG offset, ULONG length,
                     const char* what) {
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, what)) return 0;
  if (!PciBusExists(bus)) return 0;
  std::shared_ptr<PciFunction> function = FindPciFunction(bus, slotNumber);
  PciDeviceModel* model = function ? function->model.load() : nullptr;
  if (model == nullptr) return 0;
  ULONG total = ClampedLength(offset, length);
  const auto* bytes = static_cast<const UCHAR*>(buffer);
  for (ULONG done = 0; done < total;) {
    int width = AccessWidth(offset + done, total - done);
    ULONG value = 0;
    std::memcpy(&value, bytes + done, width);
    model->WriteConfig(offset + done, width, value);
    done += width;
  }
  return total;
}

}  // namespace platform::hal

extern "C" ULONG NTAPI HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                             ULONG Offset, ULONG Length) {
  if (BusDataType != PCIConfiguration) return 0;
  return platform::hal::ReadPciConfig(BusNumber, SlotNumber, Buffer, Offset, Length, "HalGetBusDataByOffset");
}

extern "C" ULONG NTAPI HalSetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                             ULONG Offset, ULONG Length) {
  if (BusDataType != PCIConfiguration) return 0;
  return platform::hal::WritePciConfig(BusNumber, SlotNumber, Buffer, Offset, Length, "HalSetBusDataByOffset");
}
