// wdmgeneric: a generic WDM support library that takes Plug and Play and power requests off a
// function driver's hands. The driver keeps a generic part in its device extension
// (GetSizeofGenericExtension bytes), fills an init block at AddDevice, hands every IRP_MJ_PNP to
// GenericDispatchPnp and every IRP_MJ_POWER to GenericDispatchPower, and is called back at the
// points of the device's life listed below. Every request reaches the lower device.
//
// Callbacks, and when they run (PASSIVE_LEVEL unless said otherwise):
//   StartDevice(fdo, raw, translated)   IRP_MN_START_DEVICE, after the lower drivers have started
//                                       the device; the partial resource lists of the first full
//                                       descriptor (null when there are no resources). A failure
//                                       fails the request.
//   QueryRemove(fdo)                    IRP_MN_QUERY_REMOVE_DEVICE, before it goes down; FALSE
//                                       refuses the removal (STATUS_UNSUCCESSFUL).
//   StopDevice(fdo, touchable)          right after a StartDevice that failed, so that the driver
//                                       undoes what it did; and once for every start that
//                                       succeeded: at IRP_MN_STOP_DEVICE
//                                       (touchable TRUE), at IRP_MN_SURPRISE_REMOVAL (FALSE: the
//                                       hardware is gone), or at IRP_MN_REMOVE_DEVICE of a device
//                                       still started; always before RemoveDevice. Its result is
//                                       not used: a stop cannot fail.
//   RemoveDevice(fdo)                   IRP_MN_REMOVE_DEVICE, last: after StopDevice, after every
//                                       holder of the remove lock has released it and after the
//                                       lower drivers have seen the removal. The callback may
//                                       detach and delete the device (the library touches neither
//                                       the device nor its extension afterwards); its result is
//                                       not used.
//   SaveDeviceContext(fdo, from, to, context)
//                                       a device set-power request that leaves D0, before it goes
//                                       down. The request waits until GenericSaveRestoreComplete
//                                       (context), which the callback may call before it returns
//                                       or later from any thread.
//   RestoreDeviceContext(fdo, from, to, context)
//                                       a device set-power request that returns to D0, after the
//                                       lower drivers have powered the device (at PASSIVE_LEVEL:
//                                       the library waits for them, the device being pageable);
//                                       the request completes at GenericSaveRestoreComplete(context).
// So a device's callbacks come in the order: StartDevice, then any of QueryRemove (refused or
// cancelled), StopDevice and StartDevice again, SaveDeviceContext and RestoreDeviceContext pairs;
// and at the end StopDevice (unless the device was stopped already) and RemoveDevice.
//
// System power: as the device's power policy owner the library answers a system set-power request
// by requesting the device power state that goes with it (D0 for the working state, D3 for every
// sleeping state), holding the system request until the device request is done and then passing
// it down. Query-power, wait-wake and power-sequence requests go down unchanged.
//
// The remove lock: GenericAcquireRemoveLock / GenericReleaseRemoveLock over the driver's
// GENERIC_REMOVE_LOCK, which InitializeGenericExtension initialises; the library holds it for each
// request it handles. Acquiring fails with STATUS_DELETE_PENDING once the removal has begun.
//
// The init block's layout: the fields below in this order, 120 bytes with 4-byte pointers (x86)
// and 240 with 8-byte pointers (x64). Size must be sizeof(GENERIC_INIT_STRUCT) of the build (a
// block sized for the other pointer width is refused), every reserved field and Flags 0, and every
// pointer other than the debug name's buffer set; anything else is refused with
// STATUS_INVALID_PARAMETER.
//
// Built as the export driver wdmgeneric.sys: a driver that imports it links against it and the
// kernel loads it from the drivers folder before that driver.
#pragma once

#include "../../include/km/wdm.h"
#include "../../kernel/power_manager.h"

// The driver's remove lock: 24 bytes with 4-byte pointers, 32 with 8-byte ones.
typedef IO_REMOVE_LOCK GENERIC_REMOVE_LOCK, *PGENERIC_REMOVE_LOCK;

// The generic part of the device extension; its layout is the library's own.
typedef struct _GENERIC_EXTENSION GENERIC_EXTENSION, *PGENERIC_EXTENSION;

typedef NTSTATUS (NTAPI* PGENERIC_START_DEVICE)(PDEVICE_OBJECT DeviceObject, PCM_PARTIAL_RESOURCE_LIST RawResources,
                                          PCM_PARTIAL_RESOURCE_LIST TranslatedResources);
typedef BOOLEAN (NTAPI* PGENERIC_STOP_DEVICE)(PDEVICE_OBJECT DeviceObject, BOOLEAN DeviceTouchable);
typedef NTSTATUS (NTAPI* PGENERIC_REMOVE_DEVICE)(PDEVICE_OBJECT DeviceObject);
typedef BOOLEAN (NTAPI* PGENERIC_QUERY_REMOVE)(PDEVICE_OBJECT DeviceObject);
typedef NTSTATUS (NTAPI* PGENERIC_SAVE_RESTORE)(PDEVICE_OBJECT DeviceObject, DEVICE_POWER_STATE FromState,
                                          DEVICE_POWER_STATE ToState, PVOID Context);

typedef struct _GENERIC_INIT_STRUCT {
  ULONG Size;
  PDEVICE_OBJECT DeviceObject;       // the function device object
  PDEVICE_OBJECT Pdo;                // the physical device object below it
  PDEVICE_OBJECT Ldo;                // the device IoAttachDeviceToDeviceStack returned
  PGENERIC_REMOVE_LOCK RemoveLock;
  PVOID Reserved1;
  PVOID Reserved2;
  PGENERIC_START_DEVICE StartDevice;
  PGENERIC_STOP_DEVICE StopDevice;
  PGENERIC_REMOVE_DEVICE RemoveDevice;
  UNICODE_STRING DebugName;          // names the device in the library's debug output
  ULONG Flags;                       // no options are defined
  PVOID Reserved3;
  PGENERIC_QUERY_REMOVE QueryRemove;
  PVOID Reserved4;
  PGENERIC_SAVE_RESTORE SaveDeviceContext;
  PGENERIC_SAVE_RESTORE RestoreDeviceContext;
  PVOID Reserved5[12];
} GENERIC_INIT_STRUCT, *PGENERIC_INIT_STRUCT;

#ifdef _WIN64
static_assert(sizeof(GENERIC_INIT_STRUCT) == 240 && offsetof(GENERIC_INIT_STRUCT, DeviceObject) == 8 &&
              offsetof(GENERIC_INIT_STRUCT, RemoveLock) == 32 && offsetof(GENERIC_INIT_STRUCT, StartDevice) == 56 &&
              offsetof(GENERIC_INIT_STRUCT, DebugName) == 80 && offsetof(GENERIC_INIT_STRUCT, Flags) == 96 &&
              offsetof(GENERIC_INIT_STRUCT, QueryRemove) == 112 &&
              offsetof(GENERIC_INIT_STRUCT, SaveDeviceContext) == 128 &&
              offsetof(GENERIC_INIT_STRUCT, RestoreDeviceContext) == 136);
#else
static_assert(sizeof(GENERIC_INIT_STRUCT) == 120);
#endif

extern "C" {
ULONG NTAPI GetSizeofGenericExtension(VOID);
NTSTATUS NTAPI InitializeGenericExtension(PGENERIC_EXTENSION pdx, PGENERIC_INIT_STRUCT isp);
NTSTATUS NTAPI GenericDispatchPnp(PGENERIC_EXTENSION pdx, PIRP Irp);
NTSTATUS NTAPI GenericDispatchPower(PGENERIC_EXTENSION pdx, PIRP Irp);
NTSTATUS NTAPI GenericAcquireRemoveLock(PGENERIC_REMOVE_LOCK RemoveLock, PVOID Tag);
VOID NTAPI GenericReleaseRemoveLock(PGENERIC_REMOVE_LOCK RemoveLock, PVOID Tag);
// Ends the save or restore that `Context` names: STATUS_SUCCESS, or STATUS_INVALID_PARAMETER (and
// a verifier failure) when no save or restore of that context is waiting.
NTSTATUS NTAPI GenericSaveRestoreComplete(PVOID Context);
}
