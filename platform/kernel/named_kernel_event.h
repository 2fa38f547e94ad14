// Named events that drivers and programs share. A driver names its event in the object namespace
// ("\BaseNamedObjects\tditdrvRxEvent"); a program opens the same object by the name it gives
// kernel32 ("Global\tditdrvRxEvent" or "tditdrvRxEvent", both \BaseNamedObjects\...), and the
// other way round. The handles a driver gets here are kernel handles.
#pragma once

#include "kernel_event.h"
#include "object_manager.h"

extern "C" {
// Open the event of that name, or create it signalled when there is none. The pointer stays
// valid while the handle is open (close it with ZwClose). NULL when the name is held by an object
// that is no event or cannot be created.
PKEVENT NTAPI IoCreateSynchronizationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle);
PKEVENT NTAPI IoCreateNotificationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle);

// NtCreateEvent for drivers: the handle is a kernel handle.
NTSTATUS NTAPI ZwCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                             EVENT_TYPE EventType, BOOLEAN InitialState);
}
