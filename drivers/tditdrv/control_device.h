// The control device "\Device\tditdrv" ("\DosDevices\tditdrv"): at most four clients, each a
// file opened by the name "\Tandor", and the I/O controls of tdit_ioctl.h. Only the version and
// the kernel clients' connect are served to a file that holds no client slot.
#pragma once

#include <wdm.h>

NTSTATUS TditCreateControlDevice(PDRIVER_OBJECT driver);
// Removes the symbolic link, waits for the requests in the device and deletes it.
VOID TditDeleteControlDevice();
BOOLEAN TditIsControlDevice(PDEVICE_OBJECT device);
NTSTATUS NTAPI TditControlDispatch(PDEVICE_OBJECT device, PIRP irp);
