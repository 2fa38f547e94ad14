// The root hub in the Plug and Play tree: the hub driver's AddDevice puts a functional device object
// on the root hub's PDO (a root device "USB\ROOT_HUB30" whose capabilities' Address names the
// UsbRootHub), which answers IRP_MN_QUERY_DEVICE_RELATIONS for BusRelations with the PDO of the
// device on the port and passes everything else down.
#pragma once

#include "../../kernel/io_structures.h"

namespace platform::usbhost {

class UsbRootHub;

// Root hubs by the Address their root PDO reports.
void RegisterRootHub(ULONG address, UsbRootHub* hub);
void UnregisterRootHub(ULONG address);

NTSTATUS NTAPI HubAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
bool IsHubFdo(PDEVICE_OBJECT device);
NTSTATUS NTAPI HubFdoDispatchPnp(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI HubFdoDispatchPower(PDEVICE_OBJECT fdo, PIRP irp);

}  // namespace platform::usbhost
