// The link bus driver's device: the function device object of the link device on the USB-host
// side, its extension, its Plug and Play states and the driver-wide constants.
#pragma once

#include <wdm.h>

#include "display_slot.h"
#include "tdbus_guid.h"

#include <usb.h>

// Plug and Play states (DeviceState).
enum BUS_DEVICE_STATE : ULONG {
  NotStarted = 0,
  Stopped = 1,
  Working = 2,
  PendingStop = 3,
  PendingRemove = 4,
  SurpriseRemoved = 5,
  Removed = 6,
};

// Slots of the pipe handles: the data endpoints, then the bridge's dedicated endpoints.
enum BUS_PIPE_SLOT : ULONG {
  PipeIn81,
  PipeIn82,
  PipeIn83,
  PipeIn84,
  PipeOut01,
  PipeOut02,
  PipeOut03,
  PipeOut04,
  PipeOut0D,
  PipeIn8D,
  PipeOut0E,
  PipeIn8E,
  PipeIn8F,
  PipeSlotCount,
};

// Pool tags.
constexpr ULONG kBusTag = TD_POOL_TAG('2', '0', '0', 'M');   // registry path copy, frame buffers, URBs, contexts
constexpr ULONG kWorkTag = TD_POOL_TAG('W', 'O', 'R', 'K');  // work-item contexts
constexpr ULONG kDeconfigureTag = TD_POOL_TAG('D', 'U', 'S', 'B');

constexpr ULONG kFrameBufferSize = 0xA00000;
constexpr ULONG kMaxTransferSize = 0xFF000;
constexpr ULONG kMaxTransferSizeWdm130 = 0x10000;

struct BUS_FRAME_BUFFER {
  PVOID Buffer;
  PMDL Mdl;
  BOOLEAN Locked;
};

typedef struct _DEVICE_EXTENSION {
  PDEVICE_OBJECT FunctionalDeviceObject;
  UNICODE_STRING InterfaceName;  // empty buffer: GUID_DEVINTERFACE_TDBUS not registered
  PDEVICE_OBJECT PhysicalDeviceObject;
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT TopOfStackDeviceObject;
  DISPLAY_SLOT DisplaySlots[kDisplaySlotCount];

  ULONG DeviceState;
  ULONG PrevDevState;
  KSPIN_LOCK DevStateLock;
  KEVENT RemoveEvent;  // OutstandingIO reached 0
  KEVENT StopEvent;    // OutstandingIO is 1
  LONG OpenCount;
  LONG OutstandingIO;
  KSPIN_LOCK IoCountLock;

  USBD_PIPE_HANDLE Pipes[PipeSlotCount];
  BUS_FRAME_BUFFER FrameBuffer[2];

  PIRP PendingSystemPowerIrp;
  ULONG DevicePowerState;
  ULONG WakeDeviceState;
  DEVICE_CAPABILITIES DeviceCapabilities;
  BOOLEAN WaitWakePending;
  PIRP WaitWakeIrp;  // guarded by DevStateLock, so that leaving Working can cancel it
  BOOLEAN DeviceGone;
  UCHAR DeviceInfo[16];
  PUCHAR PipeScratch;
  PUSBD_INTERFACE_INFORMATION InterfaceCopy;
  ULONG MaxTransferSize;
  ULONG LinkMode;
  UCHAR Legacy;
  ULONG UsbSpeed;
  UCHAR Quality;
  UCHAR Sampling;
  UCHAR EnableJpeg;
  ULONG ThroughPut;
  UCHAR ThroughputState;
  LONG ErrorCode;
  ULONG DriverModel;

  // Channel reads in flight, so that leaving Working can cancel them.
  LIST_ENTRY ActiveReads;
  KSPIN_LOCK ActiveReadsLock;

  // Serialises attaching and detaching displays.
  KMUTEX SlotTableMutex;

  // The frame sender: its thread runs while FrameSenderRunning is set and a slot uses it.
  ULONG FrameSenderRunning;
  KEVENT FrameEvent;  // notification event: a slot has something new to send
  PVOID FrameSenderThread;  // the referenced thread object
  LONG FrameSenderUsers;    // slots whose output is started
  KMUTEX FrameSenderMutex;   // makes starting and stopping the frame sender atomic
  KMUTEX FrameSurfaceMutex;  // held by the frame sender while it reads a slot's surface
} DEVICE_EXTENSION, *PDEVICE_EXTENSION;

inline PDEVICE_EXTENSION BusExtension(PDEVICE_OBJECT device) {
  return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
}

