// A function driver that the Plug and Play unload tests install in a computer's image. Its start
// sends one request down that the lower driver may keep past the device's removal, as a bus whose
// transfers end on their own thread does. The request's completion routine is set with
// IoSetCompletionRoutineEx on the driver's own device; it frees the request and reports that it
// ran, as DriverUnload does, in the debug log.
#include <wdm.h>

namespace {

struct LateExtension {
  PDEVICE_OBJECT lower;
};

PDEVICE_OBJECT LowerOf(PDEVICE_OBJECT device) { return static_cast<LateExtension*>(device->DeviceExtension)->lower; }

NTSTATUS LateCompletion(PDEVICE_OBJECT, PIRP irp, PVOID) {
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

NTSTATUS PassDown(PDEVICE_OBJECT device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(LowerOf(device), irp);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  if (minor == IRP_MN_START_DEVICE) {
    NTSTATUS status = SendLateRequest(device);
    if (!NT_SUCCESS(status)) {
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
  }
  PDEVICE_OBJECT lower = LowerOf(device);
  NTSTATUS status = PassDown(device, irp);
  if (minor == IRP_MN_REMOVE_DEVICE) {
    IoDetachDevice(lower);
    IoDeleteDevice(device);
  }
  return status;
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(LowerOf(device), irp);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(LateExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, pdo);
  static_cast<LateExtension*>(device->DeviceExtension)->lower = lower;
  device->Flags |= lower->Flags & DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

VOID Unload(PDRIVER_OBJECT) { DbgPrint("LateDriver DriverUnload\n"); }

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = AddDevice;
  for (auto& major : driver->MajorFunction) major = PassDown;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}
