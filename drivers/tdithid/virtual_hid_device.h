// The virtual device's state: the per-device part of the HID functional device (the minidriver
// extension) and the driver-wide record the connection to tditdrv and the user-mode clients share.
#pragma once

#include <hidport.h>
#include <wdm.h>

#include "io_count.h"
#include "report_translation.h"
#include "tdit_client_interface.h"

constexpr ULONG TDIT_HID_POOL_TAG = TD_POOL_TAG('h', 'i', 'd', ' ');
constexpr ULONG TDIT_LINK_PATH_BYTES = 260;
constexpr ULONG TDIT_HID_CLIENT_SLOTS = 4;

enum TDIT_HID_PNP_STATE : ULONG {
  TditHidNotStarted = 0,
  TditHidStarted = 1,
  TditHidStopPending = 2,
  TditHidStopped = 3,
  TditHidRemovePending = 4,
  TditHidSurpriseRemoved = 5,
  TditHidRemoved = 6,
};

constexpr ULONG TDIT_HID_D0 = 1;
constexpr ULONG TDIT_HID_SLEEPING = 4;

struct TDIT_HID_DEVICE {
  HID_DESCRIPTOR HidDescriptor;
  PUCHAR ReportDescriptor;
  ULONG ReportDescriptorLength;
  PDEVICE_OBJECT Self;
  PDEVICE_OBJECT Lower;
  ULONG PnpState, PreviousPnpState;
  ULONG PowerState;
  // Reads waiting here rather than at tditdrv (tickets, see hid_reads.h).
  LIST_ENTRY LocalReads;
  KSPIN_LOCK LocalLock;
  // Held by every internal control and power request while tdithid works on it, by a read until
  // it completes; a stop waits for it to fall idle, the removal for it to drain.
  TDIT_IO_COUNT Io;
  // The translation state and the release counter's hand-over, at most DISPATCH_LEVEL.
  KSPIN_LOCK StateLock;
  TDIT_HID_INPUT_STATE Input;
  KEVENT WorkerStop;
  PKTHREAD Worker;
  ULONG EnableFunctions;
  ULONG LargestInputReport;
  USHORT LedFlags;
  ULONG MaxTouchDevices;
  ULONG MaxTouchFingers;
};

struct TDIT_HID_DRIVER {
  PDRIVER_OBJECT Driver;
  PDRIVER_DISPATCH ClassDispatch[IRP_MJ_MAXIMUM_FUNCTION + 1];
  KEVENT WorkerEvent;
  // Guards the connection, the link path and the client slots (PASSIVE_LEVEL).
  KMUTEX ConnectionMutex;
  UCHAR LinkPath[TDIT_LINK_PATH_BYTES];
  PFILE_OBJECT Clients[TDIT_HID_CLIENT_SLOTS];
  ULONG ClientCount;
  PFILE_OBJECT TditFile;
  TDIT_CLIENT_INTERFACE Connection;
  BOOLEAN Connected;
  ULONG Modes[3];  // keyboard, mouse, touch
  LONG ReleaseCounter;
  TDIT_HID_DEVICE* Device;  // the started device the connection serves
};

extern TDIT_HID_DRIVER TditHid;

inline TDIT_HID_DEVICE* TditHidDeviceOf(PDEVICE_OBJECT fdo) {
  return static_cast<TDIT_HID_DEVICE*>(static_cast<PHID_DEVICE_EXTENSION>(fdo->DeviceExtension)->MiniDeviceExtension);
}

// Sets the release counter (under the device's state lock when there is a device) and wakes the
// worker so that locally queued reads carry the release reports.
VOID TditHidStartReleaseRounds(LONG rounds);

// Internal device controls of the class driver.
NTSTATUS NTAPI TditHidInternalControl(PDEVICE_OBJECT fdo, PIRP irp);
// Plug and Play and power.
NTSTATUS NTAPI TditHidPnp(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI TditHidPower(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI TditHidAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT fdo);
