// The link as user mode sees it: the device events the library reports, the link state they
// move, and the one-second link timer whose work item enables, re-enables or disables
// GUID_DEVINTERFACE_TDBUSPCI. Events closer together than a second collapse into the last one.
#pragma once

#include "pci_device.h"

// The descriptor set's event callback (DISPATCH_LEVEL, from the library's DPC).
NTSTATUS NTAPI DeviceEvent(PDEVICE_OBJECT device, PUDEV_DESCRIPTOR_SET set);

VOID InitializeLinkTimer(PDEVICE_EXTENSION extension);
// Arms the timer (any IRQL): in a second the interface goes up (`up`) or down; arming again
// within the second restarts it and the last direction wins. Nothing once the timer is closed.
VOID ArmLinkTimer(PDEVICE_EXTENSION extension, BOOLEAN up);
// Removal: the timer is never armed again, a set timer is cancelled and a DPC it queued has run
// (its work item holds an I/O count, which removal waits for).
VOID CloseLinkTimer(PDEVICE_EXTENSION extension);

// The link goes down at once (power-down at PASSIVE_LEVEL): the interface is disabled as a link
// change newer than every link-state work item queued so far, so that none of them, run later,
// brings the interface back; an expiry of the timer still to come takes the link down too.
VOID TakeLinkDownNow(PDEVICE_EXTENSION extension);

// Disables the interface when it is enabled, whatever the work items did (removal, once they have
// all run). PASSIVE_LEVEL.
VOID DisableLinkInterface(PDEVICE_EXTENSION extension);
