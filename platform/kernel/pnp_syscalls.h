// The Plug and Play system calls of user mode: listing device interfaces, finding the device behind
// an interface and a device's parent, and the event queues through which user mode learns of
// interface arrival and removal and of removals of the devices it holds handles to. SetupDi,
// cfgmgr32 and RegisterDeviceNotification / WM_DEVICECHANGE are built over these calls; like the
// file system calls they stay this narrow so that the kernel can move into a process of its own.
//
// Names:
//   - A device instance id is the device's path under the registry's Enum key ("USB\VID_1234&
//     PID_5678\5&1a2b3c4d&0&1", "ROOT\TDTESTBUS\0000"). The root of the device tree is
//     "HTREE\ROOT\0". The instance key holds what SetupDi reads as device properties: the values
//     "HardwareID" and "CompatibleIDs" (REG_MULTI_SZ), "Service", "DeviceDesc", "ClassGUID" and
//     "Driver" (REG_SZ), "UpperFilters" and "LowerFilters" (REG_MULTI_SZ).
//   - A device interface is named by its symbolic link in the kernel form
//     "\??\USB#VID_1234&PID_5678#5&1a2b3c4d&0&1#{2016aba7-d140-40c8-a3f9-c4377edae182}", followed
//     by "\" and the reference string when it was registered with one. User mode's device paths
//     are the same text with "\\?\" in place of "\??\". Names are compared without regard to case.
//
// Text is UTF-16; lengths and sizes are in WCHARs and include the terminating NUL (and, for a list,
// the second NUL that ends it). A buffer too small gives STATUS_BUFFER_TOO_SMALL with
// *RequiredLength set and nothing written.
#pragma once

#include "../base/guid.h"
#include "kernel_types.h"

// IoGetDeviceInterfaces' flag, also taken here: list interfaces that are registered but disabled.
#define DEVICE_INTERFACE_INCLUDE_NONACTIVE 0x00000001

// The longest device instance id (cfgmgr32's MAX_DEVICE_ID_LEN) and the longest interface symbolic
// link name, each without the terminating NUL. Registrations that would make longer names fail.
#define PNP_MAX_DEVICE_ID_LENGTH 200
#define PNP_MAX_INTERFACE_NAME_LENGTH 255

// What an event is about. The comments give the WM_DEVICECHANGE event and broadcast device type
// user32 turns it into.
typedef enum _PNP_USER_EVENT_KIND {
  PnpEventInterfaceArrival = 1,        // DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE
  PnpEventInterfaceRemoval = 2,        // DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE
  PnpEventHandleQueryRemove = 3,       // DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_HANDLE: must be answered
  PnpEventHandleQueryRemoveFailed = 4, // DBT_DEVICEQUERYREMOVEFAILED, DBT_DEVTYP_HANDLE
  PnpEventHandleRemovePending = 5,     // DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_HANDLE
  PnpEventHandleRemoveComplete = 6,    // DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_HANDLE
} PNP_USER_EVENT_KIND;

// One event as NtGetPlugPlayEvent hands it out: a fixed-size record, so that it can be copied
// between processes as it is.
typedef struct _PNP_USER_EVENT {
  ULONG Kind;      // PNP_USER_EVENT_KIND
  ULONG Filter;    // the filter of the queue that the event matched
  ULONG Sequence;  // a query's number for NtAnswerPlugPlayEvent; 0 for events that need no answer
  GUID InterfaceClassGuid;  // interface events: the interface's class; zero for handle events
  // Interface events: the interface's symbolic link name. Handle events: the device instance id
  // of the device the handle is open on.
  WCHAR Name[PNP_MAX_INTERFACE_NAME_LENGTH + 1];
} PNP_USER_EVENT, *PPNP_USER_EVENT;

static_assert(sizeof(PNP_USER_EVENT) == 540 && offsetof(PNP_USER_EVENT, InterfaceClassGuid) == 12 &&
              offsetof(PNP_USER_EVENT, Name) == 28);

extern "C" {

// ---- Interfaces and devices ---------------------------------------------------------------------

// The symbolic links of the interfaces of `InterfaceClassGuid` (of every class when it is null) as
// a list of NUL-terminated names ending with an empty one, in the order the interfaces were
// registered. Without
// DEVICE_INTERFACE_INCLUDE_NONACTIVE only enabled interfaces are listed. With DeviceInstanceId
// (optional) only that device's interfaces. An empty list is one NUL.
NTSTATUS NTAPI NtGetDeviceInterfaceList(const GUID* InterfaceClassGuid, const WCHAR* DeviceInstanceId, ULONG Flags,
                                        WCHAR* Buffer, ULONG BufferLength, PULONG RequiredLength);

// What is known of one interface (STATUS_OBJECT_NAME_NOT_FOUND when no registered interface has
// that name; the reference string is part of the name).
#define PNP_INTERFACE_ACTIVE 0x00000001
typedef struct _PNP_INTERFACE_INFORMATION {
  GUID InterfaceClassGuid;
  ULONG Flags;  // PNP_INTERFACE_ACTIVE while enabled
  WCHAR DeviceInstanceId[PNP_MAX_DEVICE_ID_LENGTH + 1];
} PNP_INTERFACE_INFORMATION, *PPNP_INTERFACE_INFORMATION;
NTSTATUS NTAPI NtQueryDeviceInterface(const WCHAR* SymbolicLinkName, PPNP_INTERFACE_INFORMATION Information);

// The instance ids of the devices present in the tree (the root and devices whose bus no longer
// reports them left out), parents before their children, as a list like the one above.
NTSTATUS NTAPI NtGetDeviceInstanceList(WCHAR* Buffer, ULONG BufferLength, PULONG RequiredLength);

// The instance id of the parent of a device in the tree (CM_Get_Parent). STATUS_NO_SUCH_DEVICE
// for a device that is not in the tree, STATUS_NOT_FOUND for the root.
NTSTATUS NTAPI NtGetParentDeviceInstance(const WCHAR* DeviceInstanceId, WCHAR* Buffer, ULONG BufferLength,
                                         PULONG RequiredLength);

// Enables (Enable non-zero) or disables a device, as the device manager does: disabling is a
// requested removal that leaves the device in the tree, disabled, until it is enabled, which
// builds and starts its stack again. Only for callers whose token holds SeLoadDriverPrivilege
// (administrators), else STATUS_PRIVILEGE_NOT_HELD; STATUS_NO_SUCH_DEVICE for a device that is
// not in the tree; a vetoed removal gives the veto's status.
NTSTATUS NTAPI NtSetDeviceInstanceState(const WCHAR* DeviceInstanceId, ULONG Enable);

// ---- Event queues -------------------------------------------------------------------------------
// A queue collects the events that match any of its filters, one event per matching filter, in
// the order they happened. Queues and filters are named by numbers of the calling process (never
// 0, never reused).
//
// A handle filter follows the device that a file handle is open on (the device instance whose
// stack the file's device is in), not the handle: it keeps reporting after the handle is closed.
// The order of handle events follows Windows:
//   - a requested removal: PnpEventHandleQueryRemove to every handle filter of the device (and of
//     the devices below it in the tree); each must be answered. If one of them or a driver vetoes,
//     PnpEventHandleQueryRemoveFailed follows; otherwise PnpEventHandleRemovePending, the drivers'
//     removal, then PnpEventHandleRemoveComplete;
//   - a surprise removal (the device is gone): PnpEventHandleRemoveComplete right after the
//     drivers have been told; their removal follows once every handle on the device is closed.
// Interface events come when an interface is enabled or disabled (a device's remaining interfaces
// are disabled when it is removed).
//
// The kernel waits for the answers to a query, at most 30 seconds of the platform clock for each
// queue: a queue that does not answer in time, is closed, or loses its filter counts as agreeing.
// A thread that requests a removal must therefore not be the one that answers its queries.

NTSTATUS NTAPI NtCreatePlugPlayEventQueue(PULONG Queue);
// Ends the queue: events not taken are dropped, queries it owes are taken as agreed, and a thread
// waiting in NtGetPlugPlayEvent returns STATUS_INVALID_HANDLE. A process's queues end so when the process
// ends.
NTSTATUS NTAPI NtClosePlugPlayEventQueue(ULONG Queue);
// Interface arrival and removal of one class, or of every class when InterfaceClassGuid is null
// (DEVICE_NOTIFY_ALL_INTERFACE_CLASSES).
NTSTATUS NTAPI NtAddPlugPlayInterfaceFilter(ULONG Queue, const GUID* InterfaceClassGuid, PULONG Filter);
// Removal events of the device FileHandle (a handle of the calling process) is open on.
// STATUS_INVALID_DEVICE_REQUEST when that device is no Plug and Play device (a legacy driver's
// control device).
NTSTATUS NTAPI NtAddPlugPlayHandleFilter(ULONG Queue, HANDLE FileHandle, PULONG Filter);
NTSTATUS NTAPI NtRemovePlugPlayFilter(ULONG Queue, ULONG Filter);
// Takes the oldest event. Timeout: as NtWaitForSingleObject (null waits without limit, a negative
// value is relative in 100 ns units, zero polls); STATUS_TIMEOUT when nothing came.
// STATUS_THREAD_IS_TERMINATING when the waits of the calling thread were aborted (its program has
// gone: dispatcher_control.h).
NTSTATUS NTAPI NtGetPlugPlayEvent(ULONG Queue, PLARGE_INTEGER Timeout, PPNP_USER_EVENT Event);
// Answers a PnpEventHandleQueryRemove (its Sequence); Veto refuses the removal
// (BROADCAST_QUERY_DENY). STATUS_NOT_FOUND when the query is no longer waiting.
NTSTATUS NTAPI NtAnswerPlugPlayEvent(ULONG Queue, ULONG Sequence, BOOLEAN Veto);

}  // extern "C"
