// The service's side of the kernel client interface (tdit_client_interface.h): the connect
// request and the entry points a connected client calls.
#pragma once

#include <wdm.h>

#include "tdit_client_interface.h"

// IOCTL_TDIT_CONNECT_CLIENT on the system buffer; `*information` the bytes to return.
NTSTATUS TditConnectClient(PIRP irp, PUCHAR buffer, ULONG inputLength, ULONG outputLength, ULONG_PTR* information);
