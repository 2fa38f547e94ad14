// DMA adapters for bus-master devices: IoGetDmaAdapter and the operations a driver reaches through
// the adapter's DmaOperations table: common buffers, scatter-gather lists and giving the adapter back.
//
// Common buffers and scatter-gather pieces are mapped into the 32-bit bus-address space, where
// device models reach them by bus address. Each element of a scatter-gather list is mapped on its
// own bus range, so a device that runs past an element misses every mapping. By default elements
// break at every 4 KiB boundary of the buffer, as the physical pages of a buffer do; the split and
// the map-register count are configurable, and failures can be injected.
//
// Strict: an operation on an adapter already put back, a common buffer freed twice or with the
// wrong address or length, a list put back twice, putting an adapter back that still holds buffers
// or lists, and (through ReportDmaLeaksOfModule at a driver's unload) adapters and common buffers
// the driver never gave back are verifier failures. Operations outside the routine's IRQL are
// reported and refused.
#pragma once

#include "physical_memory.h"
#include "../kernel/cm_resources.h"
#include "../kernel/kernel_types.h"

struct _DEVICE_OBJECT;
struct _IRP;
struct _MDL;

typedef enum _DMA_WIDTH { Width8Bits = 0, Width16Bits = 1, Width32Bits = 2 } DMA_WIDTH;
typedef enum _DMA_SPEED { Compatible = 0, TypeA = 1, TypeB = 2, TypeC = 3, TypeF = 4 } DMA_SPEED;

#define DEVICE_DESCRIPTION_VERSION 0
#define DEVICE_DESCRIPTION_VERSION1 1
#define DEVICE_DESCRIPTION_VERSION2 2

typedef struct _DEVICE_DESCRIPTION {
  ULONG Version;
  BOOLEAN Master;
  BOOLEAN ScatterGather;
  BOOLEAN DemandMode;
  BOOLEAN AutoInitialize;
  BOOLEAN Dma32BitAddresses;
  BOOLEAN IgnoreCount;
  BOOLEAN Reserved1;
  BOOLEAN Dma64BitAddresses;
  ULONG BusNumber;
  ULONG DmaChannel;
  INTERFACE_TYPE InterfaceType;
  DMA_WIDTH DmaWidth;
  DMA_SPEED DmaSpeed;
  ULONG MaximumLength;
  ULONG DmaPort;
  ULONG DmaAddressWidth;
  ULONG DmaControllerInstance;
  ULONG DmaRequestLine;
  PHYSICAL_ADDRESS DeviceAddress;
} DEVICE_DESCRIPTION, *PDEVICE_DESCRIPTION;

static_assert(sizeof(DEVICE_DESCRIPTION) == 0x40);
static_assert(offsetof(DEVICE_DESCRIPTION, Dma32BitAddresses) == 8 && offsetof(DEVICE_DESCRIPTION, BusNumber) == 12);
static_assert(offsetof(DEVICE_DESCRIPTION, InterfaceType) == 0x14 && offsetof(DEVICE_DESCRIPTION, MaximumLength) == 0x20);

typedef struct _SCATTER_GATHER_ELEMENT {
  PHYSICAL_ADDRESS Address;
  ULONG Length;
  ULONG_PTR Reserved;
} SCATTER_GATHER_ELEMENT, *PSCATTER_GATHER_ELEMENT;

typedef struct _SCATTER_GATHER_LIST {
  ULONG NumberOfElements;
  ULONG_PTR Reserved;
  SCATTER_GATHER_ELEMENT Elements[];
} SCATTER_GATHER_LIST, *PSCATTER_GATHER_LIST;

#ifdef _WIN64
static_assert(sizeof(SCATTER_GATHER_ELEMENT) == 24 && offsetof(SCATTER_GATHER_ELEMENT, Length) == 8);
static_assert(sizeof(SCATTER_GATHER_LIST) == 16 && offsetof(SCATTER_GATHER_LIST, Elements) == 16);
#endif

typedef VOID NTAPI DRIVER_LIST_CONTROL(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp,
                                 struct _SCATTER_GATHER_LIST* ScatterGather, PVOID Context);
typedef DRIVER_LIST_CONTROL* PDRIVER_LIST_CONTROL;

struct _DMA_ADAPTER;

typedef VOID (NTAPI* PPUT_DMA_ADAPTER)(struct _DMA_ADAPTER* DmaAdapter);
typedef PVOID (NTAPI* PALLOCATE_COMMON_BUFFER)(struct _DMA_ADAPTER* DmaAdapter, ULONG Length,
                                         PPHYSICAL_ADDRESS LogicalAddress, BOOLEAN CacheEnabled);
typedef VOID (NTAPI* PFREE_COMMON_BUFFER)(struct _DMA_ADAPTER* DmaAdapter, ULONG Length, PHYSICAL_ADDRESS LogicalAddress,
                                    PVOID VirtualAddress, BOOLEAN CacheEnabled);
typedef NTSTATUS (NTAPI* PGET_SCATTER_GATHER_LIST)(struct _DMA_ADAPTER* DmaAdapter, struct _DEVICE_OBJECT* DeviceObject,
                                             struct _MDL* Mdl, PVOID CurrentVa, ULONG Length,
                                             PDRIVER_LIST_CONTROL ExecutionRoutine, PVOID Context,
                                             BOOLEAN WriteToDevice);
typedef VOID (NTAPI* PPUT_SCATTER_GATHER_LIST)(struct _DMA_ADAPTER* DmaAdapter, PSCATTER_GATHER_LIST ScatterGather,
                                         BOOLEAN WriteToDevice);

// The version 1 table. Operations the system does not call are not offered: their entries are
// NULL and typed as plain pointers, so a driver that starts using one fails to build.
typedef struct _DMA_OPERATIONS {
  ULONG Size;
  PPUT_DMA_ADAPTER PutDmaAdapter;
  PALLOCATE_COMMON_BUFFER AllocateCommonBuffer;
  PFREE_COMMON_BUFFER FreeCommonBuffer;
  PVOID AllocateAdapterChannel;
  PVOID FlushAdapterBuffers;
  PVOID FreeAdapterChannel;
  PVOID FreeMapRegisters;
  PVOID MapTransfer;
  PVOID GetDmaAlignment;
  PVOID ReadDmaCounter;
  PGET_SCATTER_GATHER_LIST GetScatterGatherList;
  PPUT_SCATTER_GATHER_LIST PutScatterGatherList;
} DMA_OPERATIONS, *PDMA_OPERATIONS;

#ifdef _WIN64
static_assert(offsetof(DMA_OPERATIONS, PutDmaAdapter) == 0x08 && offsetof(DMA_OPERATIONS, FreeCommonBuffer) == 0x18);
static_assert(offsetof(DMA_OPERATIONS, GetScatterGatherList) == 0x58 &&
              offsetof(DMA_OPERATIONS, PutScatterGatherList) == 0x60);
#endif

typedef struct _DMA_ADAPTER {
  USHORT Version;
  USHORT Size;
  PDMA_OPERATIONS DmaOperations;
} DMA_ADAPTER, *PDMA_ADAPTER;

#ifdef _WIN64
static_assert(sizeof(DMA_ADAPTER) == 16 && offsetof(DMA_ADAPTER, DmaOperations) == 8);
#endif

extern "C" {
PDMA_ADAPTER NTAPI IoGetDmaAdapter(struct _DEVICE_OBJECT* PhysicalDeviceObject, PDEVICE_DESCRIPTION DeviceDescription,
                                   PULONG NumberOfMapRegisters);
}
