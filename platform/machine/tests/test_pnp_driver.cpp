// A Plug and Play function driver that the install step enters for a hardware ID: it attaches to
// the device it is given, reports its AddDevice and start in the debug log, and passes every
// request down.
#include <wdm.h>

#include "testkit/pass_through_filter.h"

namespace {

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_START_DEVICE) DbgPrint("TestPnp START\n");
  return tdlink::testing::PassPnpDown(device, irp);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  DbgPrint("TestPnp AddDevice\n");
  return tdlink::testing::AddPassThroughDevice(driver, pdo);
}

VOID NTAPI Unload(PDRIVER_OBJECT) { DbgPrint("TestPnp DriverUnload\n"); }

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->DriverExtension->AddDevice = AddDevice;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}
