#include "testkit/pass_through_filter.h"

#include <string>

#include "platform/kernel/driver_object_control.h"

namespace tdlink::testing {
namespace {

VOID NTAPI NothingToUnload(PDRIVER_OBJECT) {}

}  // namespace

PDEVICE_OBJECT LowerOf(PDEVICE_OBJECT filter) { return static_cast<PassThroughExtension*>(filter->DeviceExtension)->lower; }

NTSTATUS NTAPI PassDown(PDEVICE_OBJECT filter, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(LowerOf(filter), irp);
}

NTSTATUS NTAPI PassPnpDown(PDEVICE_OBJECT filter, PIRP irp) {
  const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  PDEVICE_OBJECT lower = LowerOf(filter);
  const NTSTATUS status = PassDown(filter, irp);
  if (minor == IRP_MN_REMOVE_DEVICE) {
    IoDetachDevice(lower);
    IoDeleteDevice(filter);
  }
  return status;
}

NTSTATUS NTAPI PassPowerDown(PDEVICE_OBJECT filter, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(LowerOf(filter), irp);
}

NTSTATUS NTAPI AddPassThroughDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status =
      IoCreateDevice(driver, sizeof(PassThroughExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, pdo);
  static_cast<PassThroughExtension*>(device->DeviceExtension)->lower = lower;
  device->Flags |= lower->Flags & (DO_POWER_PAGABLE | DO_DIRECT_IO | DO_BUFFERED_IO);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void NTAPI InitializePassThroughFilter(PDRIVER_OBJECT driver) {
  driver->DriverExtension->AddDevice = AddPassThroughDevice;
  for (auto& major : driver->MajorFunction) major = PassDown;
  driver->MajorFunction[IRP_MJ_PNP] = PassPnpDown;
  driver->MajorFunction[IRP_MJ_POWER] = PassPowerDown;
  driver->DriverUnload = NothingToUnload;
}

NTSTATUS LoadFilterDriver(std::u16string_view service, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver) {
  const std::u16string key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(service);
  return platform::kernel::LoadDriver(service, entry, key, driver);
}

}  // namespace tdlink::testing
