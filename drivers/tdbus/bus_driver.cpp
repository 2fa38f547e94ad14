// The link bus driver's entry points: DriverEntry, DriverUnload, AddDevice and the system-control
// pass-through.
#include "bus_device.h"
#include "bus_pnp.h"
#include "bus_power.h"
#include "channel_io.h"
#include "device_resources.h"
#include "frame_sender.h"
#include "link_control.h"
#include "registry_parameters.h"

namespace {

// The service key path DriverEntry was given, NUL-terminated; the root of every registry access.
UNICODE_STRING registryPath;

VOID NTAPI DriverUnload(PDRIVER_OBJECT) {
  SetParameterRoot(nullptr);
  if (registryPath.Buffer != nullptr) ExFreePoolWithTag(registryPath.Buffer, kBusTag);
  registryPath = UNICODE_STRING{};
}

NTSTATUS NTAPI DispatchSystemControl(PDEVICE_OBJECT device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(BusExtension(device)->TopOfStackDeviceObject, irp);
}

VOID InitializeExtension(PDEVICE_EXTENSION extension, PDEVICE_OBJECT device, PDRIVER_OBJECT driver,
                         PDEVICE_OBJECT pdo) {
  RtlZeroMemory(extension, sizeof *extension);
  extension->FunctionalDeviceObject = device;
  extension->PhysicalDeviceObject = pdo;
  extension->DriverObject = driver;
  extension->OutstandingIO = 1;
  extension->OpenCount = 0;
  KeInitializeSpinLock(&extension->DevStateLock);
  KeInitializeSpinLock(&extension->IoCountLock);
  KeInitializeSpinLock(&extension->ActiveReadsLock);
  InitializeListHead(&extension->ActiveReads);
  KeInitializeMutex(&extension->SlotTableMutex, 0);
  KeInitializeEvent(&extension->RemoveEvent, SynchronizationEvent, FALSE);
  KeInitializeEvent(&extension->StopEvent, SynchronizationEvent, TRUE);
  InitializeFrameSender(extension);
  extension->DeviceState = NotStarted;
  extension->PrevDevState = NotStarted;
  extension->DevicePowerState = PowerDeviceD0;
  extension->LinkMode = 0;
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(DEVICE_EXTENSION), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_EXTENSION extension = BusExtension(device);
  InitializeExtension(extension, device, driver, pdo);
  extension->TopOfStackDeviceObject = IoAttachDeviceToDeviceStack(device, pdo);
  if (extension->TopOfStackDeviceObject == nullptr) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  extension->MaxTransferSize =
      IoIsWdmVersionAvailable(1, 0x30) && !IoIsWdmVersionAvailable(6, 0x00) ? kMaxTransferSizeWdm130 : kMaxTransferSize;
  if (!NT_SUCCESS(AllocateFrameBuffers(extension))) {
    IoDetachDevice(extension->TopOfStackDeviceObject);
    IoDeleteDevice(device);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = DriverUnload;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  // Without the copy every registry access fails and the defaults apply.
  USHORT bytes = static_cast<USHORT>(path->Length + sizeof(WCHAR));
  registryPath.Buffer = static_cast<PWCHAR>(ExAllocatePoolWithTag(NonPagedPool, bytes, kBusTag));
  if (registryPath.Buffer != nullptr) {
    RtlZeroMemory(registryPath.Buffer, bytes);
    registryPath.MaximumLength = bytes;
    RtlCopyUnicodeString(&registryPath, path);
    SetParameterRoot(&registryPath);
  }
  return STATUS_SUCCESS;
}
