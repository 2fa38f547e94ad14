// Held reads: the capture filter of a device that is neither ACPI nor the virtual HID device keeps
// each user read waiting and reads from the class device with read requests of its own (at most 3
// in flight per file). What those return is routed by mode; what stays local completes the oldest
// waiting user read; what goes to the peer or is discarded is read again at once, so the user read
// keeps waiting. A user read shorter than the file's first read gets STATUS_BUFFER_TOO_SMALL.
#pragma once

#include <wdm.h>

typedef struct _TDIT_HELD_READS TDIT_HELD_READS, *PTDIT_HELD_READS;

// Routes `bytes` of records: TRUE when they do not go to the local stack.
typedef BOOLEAN (*TDIT_ROUTE_RECORDS)(PVOID filter, PVOID records, ULONG bytes);

PTDIT_HELD_READS TditCreateHeldReads(PDEVICE_OBJECT self, PDEVICE_OBJECT lower, PIO_REMOVE_LOCK removeLock,
                                     TDIT_ROUTE_RECORDS route, PVOID filter);
// A user read: pends, or completes at once with its error.
NTSTATUS TditHoldRead(PTDIT_HELD_READS held, PIRP irp);
// The file's reads end (its close came).
VOID TditForgetFileReads(PTDIT_HELD_READS held, PFILE_OBJECT file);
// Teardown: every waiting user read completes cancelled, the own reads are cancelled and waited
// for. Later user reads complete with success and no data.
VOID TditEndHeldReads(PTDIT_HELD_READS held);
// Once no request is in the filter any more.
VOID TditFreeHeldReads(PTDIT_HELD_READS held);
