// The host-controller patch driver, hostpatch64. The x86 build, hostpatch, is this same source
// under that name. A legacy driver: once at load it patches the host controllers' link power
// setting (link_power_patch.h), and it offers the device \Device\HOSTPATCH, which completes every
// request it gets with success and keeps no state.
#include <wdm.h>

#include "link_power_patch.h"

namespace {

constexpr WCHAR kDeviceName[] = u"\\Device\\HOSTPATCH";

struct HOSTPATCH_EXTENSION {
  PDEVICE_OBJECT DeviceObject;
  PDRIVER_OBJECT DriverObject;
};

NTSTATUS NTAPI CompleteOpenCloseCleanup(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

// Information stays as the request came.
NTSTATUS NTAPI CompleteDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

VOID NTAPI DriverUnload(PDRIVER_OBJECT driver) {
  if (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, kDeviceName);
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status =
      IoCreateDevice(DriverObject, sizeof(HOSTPATCH_EXTENSION), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    DbgPrint("ERROR IoCreateDevice -> \\Device\\HOSTPATCH - %08x\n", status);
    return status;
  }
  auto* extension = static_cast<HOSTPATCH_EXTENSION*>(device->DeviceExtension);
  extension->DeviceObject = device;
  extension->DriverObject = DriverObject;
  DriverObject->MajorFunction[IRP_MJ_CREATE] = CompleteOpenCloseCleanup;
  DriverObject->MajorFunction[IRP_MJ_CLOSE] = CompleteOpenCloseCleanup;
  DriverObject->MajorFunction[IRP_MJ_CLEANUP] = CompleteOpenCloseCleanup;
  DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = CompleteDeviceControl;
  DriverObject->DriverUnload = DriverUnload;
  PatchHostControllerLinkPower();
  return STATUS_SUCCESS;
}
