// tdithid.sys: the virtual HID device "HID\TDIT_HID". Entry registers with the HID class driver
// and puts its own create, close and cleanup in front of the class driver's, to count the
// clients that open the device by the name "\Tandor".
#include <wdm.h>

#include "service_parameters.h"
#include "tdit_connection.h"
#include "virtual_hid_device.h"

TDIT_HID_DRIVER TditHid;

namespace {

NTSTATUS NTAPI PassThrough(PDEVICE_OBJECT fdo, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(static_cast<PHID_DEVICE_EXTENSION>(fdo->DeviceExtension)->NextDeviceObject, irp);
}

BOOLEAN IsClientName(PFILE_OBJECT file) {
  static const WCHAR kName[] = u"\\Tandor";
  constexpr USHORT kBytes = sizeof kName - sizeof(WCHAR);
  return file != nullptr && file->FileName.Length == kBytes &&
         RtlCompareMemory(file->FileName.Buffer, kName, kBytes) == kBytes;
}

VOID TakeClientSlot(PFILE_OBJECT file) {
  KeWaitForSingleObject(&TditHid.ConnectionMutex, Executive, KernelMode, FALSE, nullptr);
  for (PFILE_OBJECT& slot : TditHid.Clients) {
    if (slot != nullptr) continue;
    slot = file;
    ++TditHid.ClientCount;
    break;
  }
  KeReleaseMutex(&TditHid.ConnectionMutex, FALSE);
}

// Empties the file's slot; when the last client goes the link path goes with it.
VOID ReleaseClientSlot(PFILE_OBJECT file) {
  BOOLEAN last = FALSE;
  KeWaitForSingleObject(&TditHid.ConnectionMutex, Executive, KernelMode, FALSE, nullptr);
  for (PFILE_OBJECT& slot : TditHid.Clients) {
    if (file == nullptr || slot != file) continue;
    slot = nullptr;
    last = --TditHid.ClientCount == 0;
    if (last) RtlZeroMemory(TditHid.LinkPath, sizeof TditHid.LinkPath);
    break;
  }
  KeReleaseMutex(&TditHid.ConnectionMutex, FALSE);
  if (last) TditHidDecideConnection();
}

NTSTATUS NTAPI ClassCall(PDEVICE_OBJECT device, PIRP irp) {
  return TditHid.ClassDispatch[IoGetCurrentIrpStackLocation(irp)->MajorFunction](device, irp);
}

NTSTATUS NTAPI Create(PDEVICE_OBJECT device, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (IsClientName(file)) TakeClientSlot(file);
  return ClassCall(device, irp);
}

NTSTATUS NTAPI CloseOrCleanup(PDEVICE_OBJECT device, PIRP irp) {
  ReleaseClientSlot(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return ClassCall(device, irp);
}

VOID NTAPI Unload(PDRIVER_OBJECT) { FreeSavedRegistryPath(); }

}  // namespace

VOID TditHidStartReleaseRounds(LONG rounds) {
  TDIT_HID_DEVICE* device = TditHid.Device;
  KIRQL irql;
  if (device != nullptr) KeAcquireSpinLock(&device->StateLock, &irql);
  TditHid.ReleaseCounter = rounds;
  if (device != nullptr) KeReleaseSpinLock(&device->StateLock, irql);
  KeSetEvent(&TditHid.WorkerEvent, IO_NO_INCREMENT, FALSE);
}

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  RtlZeroMemory(&TditHid, sizeof TditHid);
  TditHid.Driver = driver;
  KeInitializeMutex(&TditHid.ConnectionMutex, 0);
  KeInitializeEvent(&TditHid.WorkerEvent, SynchronizationEvent, TRUE);
  SaveRegistryPath(driver, registryPath);
  for (PDRIVER_DISPATCH& routine : driver->MajorFunction) routine = PassThrough;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = TditHidInternalControl;
  driver->MajorFunction[IRP_MJ_POWER] = TditHidPower;
  driver->MajorFunction[IRP_MJ_PNP] = TditHidPnp;
  driver->DriverUnload = Unload;
  driver->DriverExtension->AddDevice = TditHidAddDevice;
  HID_MINIDRIVER_REGISTRATION registration{};
  registration.Revision = HID_REVISION;
  registration.DriverObject = driver;
  registration.RegistryPath = registryPath;
  registration.DeviceExtensionSize = sizeof(TDIT_HID_DEVICE);
  registration.DevicesArePolled = FALSE;
  NTSTATUS status = HidRegisterMinidriver(&registration);
  if (!NT_SUCCESS(status)) {
    FreeSavedRegistryPath();
    return status;
  }
  RtlCopyMemory(TditHid.ClassDispatch, driver->MajorFunction, sizeof TditHid.ClassDispatch);
  driver->MajorFunction[IRP_MJ_CREATE] = Create;
  driver->MajorFunction[IRP_MJ_CLOSE] = CloseOrCleanup;
  driver->MajorFunction[IRP_MJ_CLEANUP] = CloseOrCleanup;
  return STATUS_SUCCESS;
}
