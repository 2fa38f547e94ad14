// The library's state inside the client's device extension: the chip's register window, the nine
// endpoint records, the four DMA channels, the configuration chosen for the bus speed and the
// library's own endpoint-0 transfer. Every component of the library works on this one structure.
#pragma once

#include <wdm.h>

#include "usbdevcore.h"

struct _UDEV_LIBRARY;
struct _UDEV_ENDPOINT;

typedef VOID UDEV_ENDPOINT_ROUTINE(struct _UDEV_ENDPOINT* Endpoint);
typedef UDEV_ENDPOINT_ROUTINE* PUDEV_ENDPOINT_ROUTINE;
typedef ULONG NTAPI UDEV_FEATURE_HOOK(PVOID Argument);
typedef UDEV_FEATURE_HOOK* PUDEV_FEATURE_HOOK;

// A cancel replaces the endpoint's busy count by this value; any count above 4095 marks a cancel
// that the current owner of the record must finish.
#define UDEV_BUSY_CANCEL_MARK 0x1006
#define UDEV_BUSY_CANCEL_LIMIT 4095

typedef struct _UDEV_DMA_CHANNEL {
  PDMA_ADAPTER Adapter;
  ULONG MapRegisters;
  PUCHAR Ring;  // MapRegisters descriptors of 16 bytes
  PHYSICAL_ADDRESS RingLogical;
  PUCHAR Registers;
  PSCATTER_GATHER_LIST ScatterGather;  // the running transfer's list, NULL when none is held
  BOOLEAN WriteToDevice;
} UDEV_DMA_CHANNEL, *PUDEV_DMA_CHANNEL;

typedef struct _UDEV_ENDPOINT {
  ULONG Index;
  PUCHAR Descriptor;
  UCHAR Halt;
  ULONG HookArgument;
  PUDEV_FEATURE_HOOK FeatureHook;
  PUDEV_TRANSFER Transfer;
  volatile LONG Busy;
  KEVENT Done;
  PUDEV_ENDPOINT_ROUTINE Start;
  PUDEV_ENDPOINT_ROUTINE Continue;
  PUDEV_ENDPOINT_ROUTINE AbortHook;
  PIO_WORKITEM WorkItem;
  volatile LONG WorkQueued;
  struct _UDEV_LIBRARY* Library;
  ULONG IsIn;
  ULONG MaxPacket;
  LONG PhysicalIndex;
  PUCHAR Registers;
  ULONG StatusMask0;
  ULONG StatusMask1;
  ULONG LastPacketBytes;
  UCHAR ZlpCount;
  PUCHAR Current;
  PUCHAR VirtualAddress;
  PMDL Mdl;
  ULONG Remaining;
  UCHAR NeedsShortEnd;
  NTSTATUS Status;
  NTSTATUS CancelStatus;
  PUDEV_DMA_CHANNEL DmaChannel;
  UCHAR UsesDma;
  UCHAR UsePio;
  // The MDL in Mdl was built by the library for the transfer's Buffer.
  BOOLEAN LibraryMdl;
  // Serialises the hand-over of a finished transfer between its completion and a cancel.
  KSPIN_LOCK CompletionLock;
  // Set while the transfer in Transfer is being completed: a cancel then finds nothing to end.
  BOOLEAN Completing;
  // The transfer whose completion waits for the work item (passive completion).
  PUDEV_TRANSFER PassiveTransfer;
} UDEV_ENDPOINT, *PUDEV_ENDPOINT;

typedef struct _UDEV_FIFO_SLOT {
  USHORT Base;
  UCHAR Taken;
} UDEV_FIFO_SLOT;

#define UDEV_MAPPED_RANGES 6

typedef struct _UDEV_LIBRARY {
  PUCHAR Registers;
  PDEVICE_OBJECT DeviceObject;
  PDEVICE_OBJECT LowerDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  PUDEV_DESCRIPTOR_SET DescriptorSet;
  UDEV_ENDPOINT Endpoints[UDEV_ENDPOINT_RECORDS];
  PUDEV_ENDPOINT EndpointByIndex[UDEV_ENDPOINT_RECORDS];
  PUSB_ENDPOINT_DESCRIPTOR EndpointDescriptorByIndex[UDEV_ENDPOINT_RECORDS];  // 1..8 used
  PUSB_STRING_DESCRIPTOR StringDescriptors[UDEV_STRING_ENTRIES];
  PUSB_CONFIGURATION_DESCRIPTOR ActiveConfiguration;
  PUSB_CONFIGURATION_DESCRIPTOR OtherSpeedConfiguration;
  UDEV_TRANSFER Ep0Transfer;
  PKINTERRUPT InterruptObject;
  BOOLEAN ClientHandlesInterrupt;
  // Set by a stop before the interrupt is disconnected: a DPC that starts later returns at once.
  volatile LONG DpcShutOut;
  IO_REMOVE_LOCK RemoveLock;
  KTIMER ReconnectGuardTimer;
  UDEV_DMA_CHANNEL DmaChannels[4];
  UCHAR SelBuffer[6];
  USHORT U1Value;
  USHORT U2Value;
  USHORT LtmValue;
  UDEV_FIFO_SLOT InFifoSlots[4];
  UCHAR LegacyMode;
  UCHAR RevisionAB;
  ULONG DebugValues[6];
  // Reply buffer of GET_STATUS and GET_INTERFACE, and the library's endpoint-0 descriptor (its
  // wMaxPacketSize follows the speed); per device, as two devices may run at different speeds.
  UCHAR Ep0Reply[2];
  UCHAR Ep0Descriptor[7];
  // Every memory range mapped at start, unmapped at stop.
  struct {
    PVOID Base;
    SIZE_T Length;
  } MappedRanges[UDEV_MAPPED_RANGES];
} UDEV_LIBRARY, *PUDEV_LIBRARY;

// DebugValues slots.
#define UDEV_DEBUG_IN_PIECE 0
#define UDEV_DEBUG_IN_CONTROL 1
#define UDEV_DEBUG_OUT_CONTROL 2
#define UDEV_DEBUG_IN_THRESHOLD 3
#define UDEV_DEBUG_OUT_THRESHOLD 4

inline PUDEV_LIBRARY LibraryOf(PVOID extension) { return static_cast<PUDEV_LIBRARY>(extension); }
