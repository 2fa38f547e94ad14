// Device interfaces: a driver registers an interface class (a GUID, optionally with a reference
// string) on its device's PDO and enables it while the device can be used; user mode and other
// drivers find it by class.
//
// An interface is named by its symbolic link "\??\<instance path with '#' for '\'>#{guid}" (the
// GUID in lower case), followed by "\<reference string>" when it has one. Enabling makes the link
// "\??\...#{guid}" point at the PDO's name; interfaces of one class on one device share that link
// while any of them is enabled. Opening the link with a trailing part (the reference string or
// any other) reaches the top of the device's stack with that part ("\DISP00") as the file name.
// Enabling posts an arrival and disabling a removal event for user mode (pnp_syscalls.h).
//
// Registrations belong to the device node and last until the device is removed; the PnP manager
// disables what a driver left enabled when it removes the device.
#pragma once

#include "io_structures.h"
#include "pnp_syscalls.h"

extern "C" {
// SymbolicLinkName receives a string from paged pool that the caller frees with
// RtlFreeUnicodeString. STATUS_INVALID_DEVICE_REQUEST when PhysicalDeviceObject is no PDO of the
// device tree; STATUS_INVALID_PARAMETER for a reference string with a backslash or a name longer
// than PNP_MAX_INTERFACE_NAME_LENGTH. Registering an interface again gives its name again.
NTSTATUS NTAPI IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                         PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName);
// STATUS_OBJECT_NAME_NOT_FOUND for a name that is not registered. Enabling an enabled interface or
// disabling a disabled one changes nothing and succeeds (no event).
NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable);
// SymbolicLinkList receives a paged-pool list of NUL-terminated names ending with an empty one,
// which the caller frees with ExFreePool. PhysicalDeviceObject (optional) limits the list to that
// device; Flags take DEVICE_INTERFACE_INCLUDE_NONACTIVE.
NTSTATUS NTAPI IoGetDeviceInterfaces(const GUID* InterfaceClassGuid, PDEVICE_OBJECT PhysicalDeviceObject, ULONG Flags,
                                     PWSTR* SymbolicLinkList);
}
