// tdbuspci's entry points: DriverEntry, DriverUnload, AddDevice, the dispatch routines of Plug and
// Play, power and system control, and the callbacks wdmgeneric runs at stop, removal and around
// D0 (the start is chip_start.cpp).
#include "registry_parameters.h"
#include "channel_io.h"
#include "chip_start.h"
#include "device_control.h"
#include "io_count.h"
#include "link_state.h"
#include "pci_device.h"
#include "pci_settings.h"
#include "serial_eeprom_access.h"

namespace {

// The service key path DriverEntry was given, NUL-terminated; the root of every registry access.
UNICODE_STRING registryPath;

constexpr UCHAR kPowerStateLeaving = 1;
constexpr UCHAR kPowerStateBack = 2;

PGENERIC_EXTENSION GenericPartOf(PDEVICE_OBJECT device) {
  return reinterpret_cast<PGENERIC_EXTENSION>(static_cast<PUCHAR>(device->DeviceExtension) + kOwnPartSize);
}

ULONG GenericPartSize() { return (GetSizeofGenericExtension() + 15) & ~15u; }

VOID SetDeviceState(PDEVICE_EXTENSION extension, ULONG state) {
  if (extension->DeviceState < state) extension->PrevDevState = extension->DeviceState;
  extension->DeviceState = state;
}

BOOLEAN NTAPI StopDevice(PDEVICE_OBJECT device, BOOLEAN) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  if (extension->DeviceState < PciStopped) SetDeviceState(extension, PciStopped);
  CancelChannelRequests(extension);
  BOOLEAN stopped = UDev_StopDevice(extension->LibraryExtension);
  ReleaseBusInterface(extension);
  return stopped;
}

BOOLEAN NTAPI QueryRemove(PDEVICE_OBJECT device) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  if (extension->DeviceState < PciRemovalQueried) SetDeviceState(extension, PciRemovalQueried);
  // Requests are refused from now on; pending ones end, so that the wait below ends.
  CancelChannelRequests(extension);
  KeWaitForSingleObject(&extension->IdleEvent, Executive, KernelMode, FALSE, nullptr);
  return TRUE;
}

NTSTATUS NTAPI RemoveDevice(PDEVICE_OBJECT device) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  UDev_RemoveDevice(extension->LibraryExtension);
  if (extension->DeviceState != PciRemoved) {
    extension->PrevDevState = extension->DeviceState;
    extension->DeviceState = PciRemoved;
    CancelChannelRequests(extension);
    CloseLinkTimer(extension);
    IoDecrement(extension);
    KeWaitForSingleObject(&extension->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
    DisableLinkInterface(extension);
    FreeChannelRecords(extension);
    RtlFreeUnicodeString(&extension->InterfaceName);
    IoDetachDevice(extension->LowerDeviceObject);
    IoDeleteDevice(device);
  }
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI SaveDeviceContext(PDEVICE_OBJECT device, DEVICE_POWER_STATE, DEVICE_POWER_STATE, PVOID context) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  if (KeGetCurrentIrql() > PASSIVE_LEVEL)
    ArmLinkTimer(extension, FALSE);
  else
    TakeLinkDownNow(extension);
  UDev_DeconstructDevice(extension->LibraryExtension);
  UCHAR state = kPowerStateLeaving;
  WriteInstanceValue(u"PowerState", sizeof state, &state);
  return GenericSaveRestoreComplete(context);
}

NTSTATUS NTAPI RestoreDeviceContext(PDEVICE_OBJECT device, DEVICE_POWER_STATE, DEVICE_POWER_STATE, PVOID context) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  UDev_ConstructDevice(extension->LibraryExtension, extension->DescriptorSet);
  UDev_UsbEnable(extension->LibraryExtension);
  UCHAR state = kPowerStateBack;
  WriteInstanceValue(u"PowerState", sizeof state, &state);
  return GenericSaveRestoreComplete(context);
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  if (extension->DeviceState == PciRemoved) return CompleteRequest(irp, STATUS_NO_SUCH_DEVICE, 0);
  if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_CANCEL_REMOVE_DEVICE &&
      extension->DeviceState == PciRemovalQueried)
    extension->DeviceState = extension->PrevDevState;
  return GenericDispatchPnp(extension->GenericExtension, irp);
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  return GenericDispatchPower(PciExtension(device)->GenericExtension, irp);
}

NTSTATUS NTAPI DispatchSystemControl(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  NTSTATUS status = GenericAcquireRemoveLock(&extension->RemoveLock, irp);
  if (!NT_SUCCESS(status)) return CompleteRequest(irp, status, 0);
  IoSkipCurrentIrpStackLocation(irp);
  status = IoCallDriver(extension->LowerDeviceObject, irp);
  GenericReleaseRemoveLock(&extension->RemoveLock, irp);
  return status;
}

VOID InitializeOwnPart(PDEVICE_EXTENSION extension, PDEVICE_OBJECT device, PDEVICE_OBJECT pdo) {
  RtlZeroMemory(extension, sizeof *extension);
  extension->PhysicalDeviceObject = pdo;
  extension->FunctionalDeviceObject = device;
  extension->DeviceState = PciNotStarted;
  extension->PrevDevState = PciNotStarted;
  extension->OutstandingIO = 1;
  KeInitializeSpinLock(&extension->IoCountLock);
  KeInitializeEvent(&extension->RemoveEvent, SynchronizationEvent, FALSE);
  KeInitializeEvent(&extension->IdleEvent, NotificationEvent, TRUE);
  extension->InterruptInterval = 4;
  InitializeEepromAccess(extension);
  extension->GenericExtension = GenericPartOf(device);
  extension->LibraryExtension = reinterpret_cast<PUCHAR>(extension->GenericExtension) + GenericPartSize();
}

NTSTATUS BindLibraries(PDEVICE_EXTENSION extension) {
  GENERIC_INIT_STRUCT init;
  RtlZeroMemory(&init, sizeof init);
  init.Size = sizeof init;
  init.DeviceObject = extension->FunctionalDeviceObject;
  init.Pdo = extension->PhysicalDeviceObject;
  init.Ldo = extension->LowerDeviceObject;
  init.RemoveLock = &extension->RemoveLock;
  init.StartDevice = StartDevice;
  init.StopDevice = StopDevice;
  init.RemoveDevice = RemoveDevice;
  RtlInitUnicodeString(&init.DebugName, u"TDBUSPCI");
  init.QueryRemove = QueryRemove;
  init.SaveDeviceContext = SaveDeviceContext;
  init.RestoreDeviceContext = RestoreDeviceContext;
  NTSTATUS status = InitializeGenericExtension(extension->GenericExtension, &init);
  if (!NT_SUCCESS(status)) return status;
  UDEV_INIT_BLOCK library = {sizeof(UDEV_INIT_BLOCK), extension->FunctionalDeviceObject, extension->LowerDeviceObject,
                             extension->PhysicalDeviceObject, FALSE};
  status = UDev_InitializeLibraryExtension(extension->LibraryExtension, &library);
  if (!NT_SUCCESS(status)) return status;
  return IoRegisterDeviceInterface(extension->PhysicalDeviceObject, &GUID_DEVINTERFACE_TDBUSPCI, nullptr,
                                   &extension->InterfaceName);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  ULONG size = kOwnPartSize + GenericPartSize() + UDev_GetSizeofLibraryExtension();
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, size, nullptr, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_EXTENSION extension = PciExtension(device);
  InitializeOwnPart(extension, device, pdo);
  device->Flags |= DO_DIRECT_IO;
  extension->LowerDeviceObject = IoAttachDeviceToDeviceStack(device, pdo);
  if (extension->LowerDeviceObject == nullptr) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  device->Flags |= DO_POWER_PAGABLE;
  InitializeLinkTimer(extension);
  status = BindLibraries(extension);
  if (NT_SUCCESS(status)) status = PrepareChannelRecords(extension);
  if (!NT_SUCCESS(status)) {
    RtlFreeUnicodeString(&extension->InterfaceName);
    IoDetachDevice(extension->LowerDeviceObject);
    IoDeleteDevice(device);
    return status;
  }
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

VOID NTAPI DriverUnload(PDRIVER_OBJECT) {
  SetParameterRoot(nullptr);
  if (registryPath.Buffer != nullptr) ExFreePoolWithTag(registryPath.Buffer, kPciTag);
  registryPath = UNICODE_STRING{};
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  USHORT bytes = static_cast<USHORT>(path->Length + sizeof(WCHAR));
  registryPath.Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kPciTag));
  if (registryPath.Buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  registryPath.Length = path->Length;
  registryPath.MaximumLength = bytes;
  RtlCopyMemory(registryPath.Buffer, path->Buffer, path->Length);
  registryPath.Buffer[path->Length / sizeof(WCHAR)] = 0;
  SetParameterRoot(&registryPath);

  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = DriverUnload;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
  return STATUS_SUCCESS;
}
