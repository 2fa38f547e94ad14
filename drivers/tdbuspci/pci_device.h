// tdbuspci's device: the function device object of the USB3380 bridge on the controller side of
// the link, its extension and the driver-wide constants.
//
// The device extension holds three parts one after the other: this driver's own part (below),
// the generic part that wdmgeneric keeps (GetSizeofGenericExtension bytes) and the part of the
// device-controller library usbdevcore (UDev_GetSizeofLibraryExtension bytes).
#pragma once

#include <wdm.h>

#include <wdmgeneric.h>

#include "usbdevcore.h"
#include "tdbuspci_guid.h"

// Plug and Play states (DeviceState).
enum PCI_DEVICE_STATE : ULONG {
  PciNotStarted = 0,
  PciStarted = 1,
  PciStopped = 3,
  PciRemovalQueried = 4,
  PciRemoved = 6,
};

// LinkState.
enum PCI_LINK_STATE : ULONG {
  PciLinkDown = 0,
  PciLinkUp = 1,
  PciLinkSuspended = 2,
};

constexpr ULONG kPciTag = TD_POOL_TAG('P', 'C', 'I', 'D');        // registry path copy, link-state work contexts
constexpr ULONG kBounceInTag = TD_POOL_TAG('D', 'M', 'A', 'I');   // bounce buffers of the device-to-host records
constexpr ULONG kBounceOutTag = TD_POOL_TAG('D', 'M', 'A', 'O');  // bounce buffers of the host-to-device records

constexpr USHORT kBridgeVendorId = 0x10B5;
constexpr USHORT kBridgeDeviceId = 0x3381;

constexpr ULONG kBulkChunk = 0x80000;
constexpr ULONG kInterruptChunk = 128;
constexpr ULONG kChannelRecords = 4;  // per direction

struct _DEVICE_EXTENSION;

// One endpoint of the link and the one request it carries. Lock guards the request's fields.
typedef struct _PCI_CHANNEL_RECORD {
  PVOID EndpointHandle;
  UDEV_TRANSFER Transfer;
  BOOLEAN DeviceToHost;  // a write record: the caller's bytes go into the bounce buffer
  UCHAR Position;        // 0..3 within its set
  UCHAR LibraryIndex;    // the client endpoint index given to the library
  BOOLEAN IsInterrupt;
  KSPIN_LOCK Lock;
  PIRP Request;              // the queued request, NULL when the record is idle
  BOOLEAN Busy;              // the chunk flow works on Request (channel_io.h)
  BOOLEAN CancelPending;     // Request is to end cancelled; the flow ends it at its next step
  BOOLEAN CancelRoutineRan;  // the cancel routine has seen Request
  BOOLEAN ChunkInFlight;     // a chunk was handed to the library and has not completed
  ULONG ChunkSerial;         // counts chunks handed to the library
  NTSTATUS FinalStatus;      // what a request left to its cancel routine completes with
  PMDL RequestMdl;
  PVOID BounceRaw;
  PUCHAR Bounce;  // BounceRaw raised to a multiple of 4
  ULONG Total;
  ULONG Remaining;
  ULONG Moved;
  ULONG ChunkLength;
  PUCHAR SystemAddress;
  KDPC NextChunkDpc;  // starts the next chunk once the library has let go of the endpoint
  struct _DEVICE_EXTENSION* Device;
} PCI_CHANNEL_RECORD, *PPCI_CHANNEL_RECORD;

typedef struct _DEVICE_EXTENSION {
  PUDEV_DESCRIPTOR_SET DescriptorSet;
  PDEVICE_OBJECT FunctionalDeviceObject;
  PDEVICE_OBJECT LowerDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  GENERIC_REMOVE_LOCK RemoveLock;
  PGENERIC_EXTENSION GenericExtension;
  PVOID LibraryExtension;
  UNICODE_STRING InterfaceName;
  BOOLEAN InterfaceEnabled;
  KMUTEX InterfaceLock;  // one change of the interface's state at a time, InterfaceEnabled with it
  KEVENT RemoveEvent;  // OutstandingIO reached 0
  KEVENT IdleEvent;    // notification event: OutstandingIO is 1
  LONG OutstandingIO;
  KSPIN_LOCK IoCountLock;
  ULONG DeviceState;
  ULONG PrevDevState;
  UDEV_TRANSFER StatusTransfer;
  PCI_CHANNEL_RECORD InChannels[kChannelRecords];   // device-to-host 0x81..0x84
  PCI_CHANNEL_RECORD OutChannels[kChannelRecords];  // host-to-device 0x01..0x04
  ULONG LinkMode;
  ULONG DriverModel;
  ULONG UsbSpeed;  // 0 full, 1 high, 2 SuperSpeed
  ULONG LinkState;
  PVOID ChipRegisters;
  USHORT PciVendorId;
  USHORT PciDeviceId;
  ULONG BrandID;
  KSPIN_LOCK TimerLock;  // RequestedLinkState, TimerArmed, TimerClosed, LinkWorkSequence
  BOOLEAN RequestedLinkState;
  ULONG LinkWorkSequence;     // given to each queued link-state work item, newer ones higher
  ULONG AppliedLinkSequence;  // the newest work item applied so far (under InterfaceLock)
  KTIMER LinkTimer;
  KDPC LinkDpc;
  BOOLEAN TimerArmed;
  BOOLEAN TimerClosed;  // removal has begun: the timer is never armed again
  UCHAR InterruptInterval;
  ULONG InterfaceStatus;
  BUS_INTERFACE_STANDARD BusInterface;
  BOOLEAN BusInterfaceHeld;
  ULONG PciLocation[2];  // bus, slot number of the bridge found by the bus scan; both 0: none
  KMUTEX EepromLock;     // one EEPROM access at a time
} DEVICE_EXTENSION, *PDEVICE_EXTENSION;

inline PDEVICE_EXTENSION PciExtension(PDEVICE_OBJECT device) {
  return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
}

// The size of the own part rounded so that the generic part that follows is pointer-aligned.
constexpr ULONG kOwnPartSize = (sizeof(DEVICE_EXTENSION) + 15) & ~15u;
