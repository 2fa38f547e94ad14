#include "control_device.h"

#include "capture_filter.h"
#include "client_interface.h"
#include "input_controls.h"
#include "io_count.h"
#include "io_requests.h"
#include "registry_gateway.h"
#include "service_state.h"
#include "user_events.h"

namespace {

typedef struct _CONTROL_EXTENSION {
  TDIT_EXTENSION_HEADER Header;
  TDIT_IO_COUNT Io;
  volatile LONG Removing;
  PDEVICE_OBJECT Self;
  KMUTEX ClientMutex;
  PFILE_OBJECT Clients[TDIT_CLIENT_SLOTS];
  ULONG ClientCount;
} CONTROL_EXTENSION, *PCONTROL_EXTENSION;
static_assert(sizeof(CONTROL_EXTENSION) <= 224);

PCONTROL_EXTENSION ExtensionOf(PDEVICE_OBJECT device) { return static_cast<PCONTROL_EXTENSION>(device->DeviceExtension); }

BOOLEAN NamedAsClient(PFILE_OBJECT file) {
  if (file == nullptr) return FALSE;
  UNICODE_STRING expected;
  RtlInitUnicodeString(&expected, TDIT_CLIENT_FILE_NAME);
  return RtlEqualUnicodeString(&file->FileName, &expected, FALSE);
}

BOOLEAN HoldsSlot(PCONTROL_EXTENSION ext, PFILE_OBJECT file) {
  TditLock(&ext->ClientMutex);
  BOOLEAN found = FALSE;
  for (PFILE_OBJECT client : ext->Clients) found = found || (file != nullptr && client == file);
  TditUnlock(&ext->ClientMutex);
  return found;
}

NTSTATUS Create(PCONTROL_EXTENSION ext, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (!NamedAsClient(file)) return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  TditLock(&ext->ClientMutex);
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  for (PFILE_OBJECT& slot : ext->Clients) {
    if (slot != nullptr) continue;
    slot = file;
    ++ext->ClientCount;
    status = STATUS_SUCCESS;
    break;
  }
  TditUnlock(&ext->ClientMutex);
  return CompleteRequest(irp, status, 0);
}

// Close and cleanup alike: the count falls only for the file that holds a slot, so a file is
// released once however many of the two come.
NTSTATUS Release(PCONTROL_EXTENSION ext, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (!NamedAsClient(file)) return CompleteRequest(irp, STATUS_SUCCESS, 0);
  TditLock(&ext->ClientMutex);
  BOOLEAN last = FALSE;
  for (PFILE_OBJECT& slot : ext->Clients) {
    if (slot != file) continue;
    slot = nullptr;
    last = --ext->ClientCount == 0;
    break;
  }
  TditUnlock(&ext->ClientMutex);
  TditReleaseRegistrationsOf(file);
  TditCloseRegistryHandlesOf(file);
  if (last) TditClearSharedState();
  return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS Power(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
    TditService.PowerState = stack->Parameters.Power.State.DeviceState;
  }
  PoStartNextPowerIrp(irp);
  return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DeviceControl(PCONTROL_EXTENSION ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  auto buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  ULONG_PTR information = 0;
  NTSTATUS status;
  if (code == IOCTL_TDIT_CONNECT_CLIENT) {
    status = TditConnectClient(irp, buffer, in, out, &information);
  } else if (code == IOCTL_TDIT_GET_VERSION || HoldsSlot(ext, stack->FileObject)) {
    TDIT_CONTROL_REQUEST request{code, buffer, in, out, stack->FileObject, irp->RequestorMode};
    status = (code & 0xFFF) >= 0x140 && (code & 0xFFF) < 0x400
                 ? TditRegistryRequest(stack->FileObject, code, buffer, in, out, &information)
                 : TditInputControl(&request, &information);
  } else {
    status = STATUS_NOT_SUPPORTED;
  }
  if (!NT_SUCCESS(status)) information = 0;
  return CompleteRequest(irp, status, information);
}

}  // namespace

NTSTATUS TditCreateControlDevice(PDRIVER_OBJECT driver) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, TDIT_DEVICE_NAME);
  RtlInitUnicodeString(&link, TDIT_DOS_DEVICE_NAME);
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, 224, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PCONTROL_EXTENSION ext = ExtensionOf(device);
  RtlZeroMemory(ext, 224);
  ext->Header = {TDIT_SIGNATURE, TDIT_KIND_CONTROL};
  InitializeIoCount(&ext->Io);
  KeInitializeMutex(&ext->ClientMutex, 0);
  ext->Self = device;
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  TditService.ControlDevice = device;
  TditService.PowerState = PowerDeviceD0;
  return STATUS_SUCCESS;
}

VOID TditDeleteControlDevice() {
  PDEVICE_OBJECT device = TditService.ControlDevice;
  if (device == nullptr) return;
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, TDIT_DOS_DEVICE_NAME);
  IoDeleteSymbolicLink(&link);
  PCONTROL_EXTENSION ext = ExtensionOf(device);
  InterlockedExchange(&ext->Removing, 1);
  LeaveIoAndWaitForRemoval(&ext->Io);
  TditService.ControlDevice = nullptr;
  IoDeleteDevice(device);
}

BOOLEAN TditIsControlDevice(PDEVICE_OBJECT device) {
  auto header = static_cast<TDIT_EXTENSION_HEADER*>(device->DeviceExtension);
  return header != nullptr && header->Signature == TDIT_SIGNATURE && (header->Kind & TDIT_DEVICE_KIND_MASK) == TDIT_KIND_CONTROL;
}

NTSTATUS NTAPI TditControlDispatch(PDEVICE_OBJECT device, PIRP irp) {
  PCONTROL_EXTENSION ext = ExtensionOf(device);
  EnterIo(&ext->Io);
  NTSTATUS status;
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE: status = Create(ext, irp); break;
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP: status = Release(ext, irp); break;
    case IRP_MJ_READ:
    case IRP_MJ_WRITE: status = CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0); break;
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: status = DeviceControl(ext, irp); break;
    case IRP_MJ_POWER: status = Power(irp); break;
    default: status = CompleteRequest(irp, STATUS_SUCCESS, 0); break;
  }
  LeaveIo(&ext->Io);
  return status;
}
