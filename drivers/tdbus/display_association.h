// Association of a display slot with a display number: the display service asks for it on the
// slot's display channel; the driver then registers an association interface whose class carries
// the number (GUID_DEVINTERFACE_TDBUS_ASSOCIATION with the number added to Data1) and may wait for
// a kernel display client to register. Every change of a record is made holding its mutex.
#pragma once

#include "bus_device.h"
#include "tdbus_display_guid.h"
#include "tdbus_ioctl.h"

constexpr ULONG kAssociationWaitMs = 2000;
// Display numbers are added to the low byte of the class's Data1.
constexpr ULONG kMaxDisplayNumber = 0xFF;

// The "DISPnn" reference string of a slot, into `buffer` (6 characters, no NUL).
VOID FormatSlotReference(ULONG slotNumber, WCHAR (&buffer)[6], PUNICODE_STRING reference);

// A zeroed record with no number (NULL without pool). PASSIVE_LEVEL.
PDISPLAY_ASSOCIATION CreateAssociation(PDEVICE_EXTENSION extension, ULONG slotNumber);
// Disables and frees the association interface and the record. PASSIVE_LEVEL.
VOID FreeAssociation(PDISPLAY_ASSOCIATION association);

// Associates `number` (TDBUS_NO_DISPLAY_NUMBER clears), waiting up to `waitMs` for a client when
// a new association is made; the LS_* result goes to `statusWord` when given. PASSIVE_LEVEL.
NTSTATUS AssociateDisplay(PDISPLAY_ASSOCIATION association, ULONG number, ULONG waitMs, PULONG statusWord);
// STATUS_INVALID_PARAMETER without a record.
NTSTATUS GetLinkInfo(PDISPLAY_ASSOCIATION association, TDBUS_LINK_INFO* info);
// A display client registered on the slot: wakes an association request that waits for one.
VOID AssociationClientRegistered(PDISPLAY_ASSOCIATION association);
