// The Plug and Play manager: it builds the device tree from what buses report and drives every
// device through its Plug and Play life.
//
// A bus reports its children as PDOs: the root enumerator (pnp_root_bus.h) for devices that tests
// and the computer's models add, and any bus driver whose FDO answers IRP_MN_QUERY_DEVICE_RELATIONS
// for BusRelations, asked after the bus device has started and whenever its driver calls
// IoInvalidateDeviceRelations. For a new PDO the manager asks its IDs (device, instance, hardware
// and compatible: IRP_MN_QUERY_ID), its capabilities and its resources (IRP_MN_QUERY_RESOURCES), and
// makes its device node, named by the instance path "<device ID>\<instance ID>" (an instance ID
// that is not unique on its own, UniqueID clear, is prefixed with the bus's depth and a hash of
// its instance path: "2&1a2b3c4d&0&<instance ID>"). It then chooses the drivers of the stack from
// the registry (pnp_driver_install.h), finds each loaded by its service name (\Driver\<service>)
// or has the service loader load it (driver_loader.h), calls their AddDevice routines bottom up, and starts the
// device with IRP_MN_START_DEVICE carrying the raw and translated resource lists (the same here:
// the models' buses already give processor-relative resources). After a start it asks the
// capabilities again and the device's own children. A PDO whose capabilities say RawDeviceOK
// starts raw, without drivers, when no installed driver serves its IDs.
//
// A child its bus no longer reports is gone: a started device gets IRP_MN_SURPRISE_REMOVAL (its
// children first), its interfaces are disabled, user mode's handle filters get their
// remove-complete event, and IRP_MN_REMOVE_DEVICE follows once no file is open on its stack and
// its children are removed; the node then goes. A requested removal asks user mode's handle
// filters, then IRP_MN_QUERY_REMOVE_DEVICE down the subtree (children first); a veto sends
// IRP_MN_CANCEL_REMOVE_DEVICE to every device asked and query-remove-failed to user mode;
// otherwise remove-pending, IRP_MN_REMOVE_DEVICE (children first) and remove-complete. A device
// removed while its bus still reports it stays in the tree with the problem
// kProblemWillBeRemoved. Drivers the manager loaded are unloaded when they have no device object
// left: a deleted device that is still referenced keeps its driver loaded until it is freed.
//
// Everything runs on the manager's own thread, one operation at a time, at PASSIVE_LEVEL. The
// calls below that wait for their operation must not be made from a driver's Plug and Play path.
#pragma once

#include "io_structures.h"

extern "C" {
// Asks for the bus's children again, later on the manager's thread; any IRQL up to DISPATCH_LEVEL.
// Only BusRelations is acted on.
VOID NTAPI IoInvalidateDeviceRelations(PDEVICE_OBJECT DeviceObject, DEVICE_RELATION_TYPE Type);
// A property of the device whose PDO is DeviceObject: the description, hardware and compatible IDs,
// class GUID and driver key name (from its instance key), the PDO's name, the enumerator name,
// the address and UI number. STATUS_BUFFER_TOO_SMALL with *ResultLength when the buffer is too
// small; STATUS_OBJECT_NAME_NOT_FOUND for a property the device does not have;
// STATUS_INVALID_PARAMETER_2 for another property; STATUS_INVALID_DEVICE_REQUEST for a device
// object that is no PDO of the tree.
NTSTATUS NTAPI IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                                   ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength);
// A kernel handle of the device's hardware key "Enum\<instance path>\Device Parameters"
// (PLUGPLAY_REGKEY_DEVICE, created when missing) or of its driver key (PLUGPLAY_REGKEY_DRIVER;
// STATUS_OBJECT_NAME_NOT_FOUND before a driver is installed). STATUS_INVALID_PARAMETER for another
// key type (hardware profiles are not kept), STATUS_INVALID_DEVICE_REQUEST for a device object that
// is no PDO of the tree.
NTSTATUS NTAPI IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                       PHANDLE DevInstRegKey);
}
