// The ten virtual display slots of a link device. In link mode 1 the system library attaches each
// remote monitor (a TD_DISPLAY_DESCRIPTOR: display id, modes, EDID) to a free slot, which then
// registers and enables its GUID_DEVINTERFACE_TDBUS_DISPLAY instance "DISPnn". Detaching a display
// always empties its slot: its association is cleared, its clients are told the display is gone
// and its display interface is disabled and freed. Attach and detach are serialised by the slot
// table's mutex; they run at PASSIVE_LEVEL.
#pragma once

#include "bus_device.h"
#include "tdbus_display_guid.h"

// Display ids at or above this one cannot be detached one by one, so they are not attached.
constexpr ULONG kDisplayIdLimit = 255;

// At every start: every slot empty, with its association record (when pool allows).
VOID PrepareDisplaySlots(PDEVICE_EXTENSION extension);
// At stop and removal: mode lists, association records and interfaces are freed.
VOID ReleaseDisplaySlots(PDEVICE_EXTENSION extension);

// STATUS_SUCCESS when the display is attached or already was; STATUS_BUFFER_TOO_SMALL when the
// input does not cover the header, the modes and the EDID bytes it announces; STATUS_UNSUCCESSFUL
// for an unusable descriptor, no free slot or no pool (the table is then unchanged).
NTSTATUS AttachDisplay(PDEVICE_EXTENSION extension, const VOID* descriptor, ULONG length);
// Detaches the display `displayId`, or every display for an id of TDBUS_DETACH_ALL or above; an
// id that no slot holds changes nothing.
VOID DetachDisplay(PDEVICE_EXTENSION extension, ULONG displayId);
VOID DetachAllDisplays(PDEVICE_EXTENSION extension);
// The display number associated with the slot holding `displayId`; TDBUS_NO_DISPLAY_NUMBER when
// none is, and also when no slot holds that id (callers ask again later, until one is associated).
ULONG GetDisplayNumber(PDEVICE_EXTENSION extension, ULONG displayId);

// The slot of display channel 0xF000 + nn (nn 0 to 9); NULL for any other channel.
PDISPLAY_SLOT DisplaySlotOfChannel(PDEVICE_EXTENSION extension, ULONG channel);
// Calls the primary, then the secondary callback of `slot` (every slot when NULL) that has a
// client context.
VOID NotifyDisplayClients(PDEVICE_EXTENSION extension, PDISPLAY_SLOT slot, ULONG code, PVOID argument);
