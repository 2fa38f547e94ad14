#include "usb_hub_driver.h"

#include <mutex>

#include "../../base/verifier.h"
#include "usb_device_pdo.h"
#include "usb_hub_fdo.h"
#include "../../kernel/driver_object_control.h"
#include "../../kernel/irp.h"
#include "../../kernel/power_manager.h"

namespace platform::usbhost {

namespace {

NTSTATUS CompleteWith(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS NTAPI DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  UsbDevicePdo* pdo = UsbDevicePdo::FromDeviceObject(device);
  if (pdo == nullptr) return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
  return pdo->DispatchInternalDeviceControl(irp);
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  if (IsHubFdo(device)) return HubFdoDispatchPnp(device, irp);
  UsbDevicePdo* pdo = UsbDevicePdo::FromDeviceObject(device);
  if (pdo == nullptr) return CompleteWith(irp, irp->IoStatus.Status);
  return pdo->DispatchPnp(irp);
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  if (IsHubFdo(device)) return HubFdoDispatchPower(device, irp);
  UsbDevicePdo* pdo = UsbDevicePdo::FromDeviceObject(device);
  if (pdo == nullptr) {
    PoStartNextPowerIrp(irp);
    return CompleteWith(irp, irp->IoStatus.Status);
  }
  return pdo->DispatchPower(irp);
}

VOID NTAPI HubUnload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI HubDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->DriverExtension->AddDevice = HubAddDevice;
  driver->DriverUnload = HubUnload;
  return STATUS_SUCCESS;
}

std::mutex driverMutex;
PDRIVER_OBJECT hubDriver = nullptr;
size_t hubUsers = 0;

}  // namespace

PDRIVER_OBJECT AcquireHubDriver() {
  std::lock_guard lock(driverMutex);
  if (hubUsers++ == 0) {
    NTSTATUS status = kernel::LoadDriver(u"usbhub", HubDriverEntry,
                                         u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\usbhub",
                                         &hubDriver);
    if (!NT_SUCCESS(status)) {
      VerifierFail("the hub driver could not be loaded");
      hubDriver = nullptr;
    }
  }
  return hubDriver;
}

void ReleaseHubDriver() {
  std::lock_guard lock(driverMutex);
  if (hubUsers == 0 || --hubUsers != 0 || hubDriver == nullptr) return;
  kernel::UnloadDriver(hubDriver);
  hubDriver = nullptr;
}

}  // namespace platform::usbhost
