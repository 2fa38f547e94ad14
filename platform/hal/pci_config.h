// PCI configuration space as drivers reach it through the HAL: HalGetBusDataByOffset and
// HalSetBusDataByOffset with the PCIConfiguration bus data type.
//
// The answers follow Windows: the number of bytes moved; 0 when the bus does not exist (or the bus
// data type is not PCIConfiguration); for an empty slot on an existing bus a read answers 2 (or the
// length asked for, when smaller) with PCI_INVALID_VENDORID in the vendor ID and a write answers 0. A function's space is 4096 bytes
// (extended registers included); a range that runs past its end is cut there.
#pragma once

#include "../base/windows_types.h"

typedef enum _BUS_DATA_TYPE {
  ConfigurationSpaceUndefined = -1,
  Cmos = 0,
  EisaConfiguration = 1,
  Pos = 2,
  CbusConfiguration = 3,
  PCIConfiguration = 4,
  VMEConfiguration = 5,
  NuBusConfiguration = 6,
  PCMCIAConfiguration = 7,
  MPIConfiguration = 8,
  MPSAConfiguration = 9,
  PNPISAConfiguration = 10,
  SgiInternalConfiguration = 11,
  MaximumBusDataType = 12,
} BUS_DATA_TYPE, *PBUS_DATA_TYPE;

typedef struct _PCI_SLOT_NUMBER {
  union {
    struct {
      ULONG DeviceNumber : 5;
      ULONG FunctionNumber : 3;
      ULONG Reserved : 24;
    } bits;
    ULONG AsULONG;
  } u;
} PCI_SLOT_NUMBER, *PPCI_SLOT_NUMBER;

static_assert(sizeof(PCI_SLOT_NUMBER) == 4);

#define PCI_INVALID_VENDORID 0xFFFF

extern "C" {
ULONG NTAPI HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                  ULONG Offset, ULONG Length);
ULONG NTAPI HalSetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                  ULONG Offset, ULONG Length);
}
