// The registry proxy of the control device: user mode reads and writes the touch mapping keys
// through it. Only "\Registry\Machine\SOFTWARE\Microsoft\Wisp", its "Pen" and "Pen\Digimon" keys
// are served (case-insensitive); any other key gives STATUS_ACCESS_DENIED. A handle the proxy
// hands out is good only in later proxy requests of the client that opened it; the client's
// release closes the ones it left open.
#pragma once

#include <wdm.h>

VOID TditInitializeRegistryGateway();
// One IOCTL_TDIT_REG_* request on the system buffer; `*information` the bytes to return.
NTSTATUS TditRegistryRequest(PFILE_OBJECT client, ULONG code, PUCHAR buffer, ULONG inputLength, ULONG outputLength,
                             ULONG_PTR* information);
VOID TditCloseRegistryHandlesOf(PFILE_OBJECT client);
