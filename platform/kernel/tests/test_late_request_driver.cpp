// A function driver that the Plug and Play unload tests install in a computer's image. Its start
// sends one request down that the lower driver may keep past the device's removal, as a bus whose
// transfers end on their own thread does. The request's completion routine is set with
// IoSetCompletionRoutineEx on the driver's own device; it frees the request and reports that it
// ran, as DriverUnload does, in the debug log. Everything else passes down.
#include <wdm.h>

#include "testkit/pass_through_filter.h"

namespace {

using tdlink::testing::LowerOf;

NTSTATUS NTAPI LateCompletion(PDEVICE_OBJECT, PIRP irp, PVOID) {
  IoFreeIrp(irp);
  DbgPrint("LateDriver completion routine\n");
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS SendLateRequest(PDEVICE_OBJECT device) {
  PDEVICE_OBJECT lower = LowerOf(device);
  PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  NTSTATUS status = IoSetCompletionRoutineEx(device, irp, LateCompletion, nullptr, TRUE, TRUE, TRUE);
  if (!NT_SUCCESS(status)) {
    IoFreeIrp(irp);
    return status;
  }
  IoCallDriver(lower, irp);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_START_DEVICE) {
    NTSTATUS status = SendLateRequest(device);
    if (!NT_SUCCESS(status)) {
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
  }
  return tdlink::testing::PassPnpDown(device, irp);
}

VOID NTAPI Unload(PDRIVER_OBJECT) { DbgPrint("LateDriver DriverUnload\n"); }

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}
