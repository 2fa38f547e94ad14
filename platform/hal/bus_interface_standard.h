// BUS_INTERFACE_STANDARD of a PCI function: configuration-space access through the bus driver's
// interface instead of the HAL's bus-number calls. The PCI bus fills it for the function below a
// driver's stack when the driver queries GUID_BUS_INTERFACE_STANDARD.
//
// The interface is handed out referenced; each InterfaceReference needs an InterfaceDereference.
// Calling GetBusData or SetBusData after the last dereference, or dereferencing more often than
// referencing, is a verifier failure.
#pragma once

#include "../base/ntstatus.h"
#include "physical_memory.h"

typedef VOID (NTAPI* PINTERFACE_REFERENCE)(PVOID Context);
typedef VOID (NTAPI* PINTERFACE_DEREFERENCE)(PVOID Context);
typedef BOOLEAN (NTAPI* PTRANSLATE_BUS_ADDRESS)(PVOID Context, PHYSICAL_ADDRESS BusAddress, ULONG Length,
                                          PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress);
typedef struct _DMA_ADAPTER* (NTAPI* PGET_DMA_ADAPTER)(PVOID Context, struct _DEVICE_DESCRIPTION* DeviceDescriptor,
                                                 PULONG NumberOfMapRegisters);
typedef ULONG (NTAPI* PGET_SET_DEVICE_DATA)(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length);

#define PCI_WHICHSPACE_CONFIG 0x0
#define PCI_WHICHSPACE_ROM 0x52696350

typedef struct _BUS_INTERFACE_STANDARD {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  PINTERFACE_REFERENCE InterfaceReference;
  PINTERFACE_DEREFERENCE InterfaceDereference;
  PTRANSLATE_BUS_ADDRESS TranslateBusAddress;
  PGET_DMA_ADAPTER GetDmaAdapter;
  PGET_SET_DEVICE_DATA SetBusData;
  PGET_SET_DEVICE_DATA GetBusData;
} BUS_INTERFACE_STANDARD, *PBUS_INTERFACE_STANDARD;

#ifdef _WIN64
static_assert(sizeof(BUS_INTERFACE_STANDARD) == 64);
static_assert(offsetof(BUS_INTERFACE_STANDARD, Context) == 8);
static_assert(offsetof(BUS_INTERFACE_STANDARD, SetBusData) == 48);
static_assert(offsetof(BUS_INTERFACE_STANDARD, GetBusData) == 56);
#else
static_assert(sizeof(BUS_INTERFACE_STANDARD) == 32);
static_assert(offsetof(BUS_INTERFACE_STANDARD, Context) == 4);
static_assert(offsetof(BUS_INTERFACE_STANDARD, SetBusData) == 24);
static_assert(offsetof(BUS_INTERFACE_STANDARD, GetBusData) == 28);
#endif
