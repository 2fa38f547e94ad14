#include "input_class_device.h"

#include <cstring>
#include <string>

#include "../../base/utf16_text.h"
#include "irp_forwarding.h"

namespace platform::classdrv {
namespace {

constexpr ULONG kRecordsTag = TD_POOL_TAG('C', 'a', 's', 's');

struct ClassExtension {
  const InputClassKind* kind;
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT pdo;
  UNICODE_STRING interfaceName;
  KSPIN_LOCK lock;
  LIST_ENTRY pendingReads;  // IRPs, by Tail.Overlay.ListEntry
  PUCHAR records;           // kInputDataQueueLength records, a ring
  ULONG first;
  ULONG count;
  BOOLEAN removed;
};

ClassExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<ClassExtension*>(device->DeviceExtension); }

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS PassDown(ClassExtension* ext, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

// ---- the record buffer (the device's lock held) ----

void Append(ClassExtension* ext, const UCHAR* record) {
  ULONG size = ext->kind->recordSize;
  if (ext->count == kInputDataQueueLength) return;  // full: the record is lost, as on overrun
  ULONG at = (ext->first + ext->count) % kInputDataQueueLength;
  std::memcpy(ext->records + static_cast<size_t>(at) * size, record, size);
  ++ext->count;
}

ULONG TakeInto(ClassExtension* ext, PUCHAR buffer, ULONG capacity) {
  ULONG size = ext->kind->recordSize;
  ULONG taken = 0;
  while (taken < capacity && ext->count > 0) {
    std::memcpy(buffer + static_cast<size_t>(taken) * size, ext->records + static_cast<size_t>(ext->first) * size, size);
    ext->first = (ext->first + 1) % kInputDataQueueLength;
    --ext->count;
    ++taken;
  }
  return taken;
}

ULONG RecordsFitting(ClassExtension* ext, PIRP irp) {
  return IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length / ext->kind->recordSize;
}

// The oldest pending read that can still be completed, taken off the queue; null when none.
PIRP TakePendingRead(ClassExtension* ext) {
  while (!IsListEmpty(&ext->pendingReads)) {
    PLIST_ENTRY entry = RemoveHeadList(&ext->pendingReads);
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) return irp;
    // Its cancel routine is about to run and will look for it on the queue: leave it a list
    // of its own to leave.
    InitializeListHead(entry);
  }
  return nullptr;
}

// ---- reads ----

VOID NTAPI CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  ClassExtension* ext = ExtensionOf(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&ext->lock, irql);
  Complete(irp, STATUS_CANCELLED);
}

NTSTATUS NTAPI DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
  ClassExtension* ext = ExtensionOf(device);
  if (RecordsFitting(ext, irp) == 0) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  if (ext->removed) {
    KeReleaseSpinLock(&ext->lock, irql);
    return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
  }
  if (ext->count > 0) {
    ULONG taken = TakeInto(ext, static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), RecordsFitting(ext, irp));
    KeReleaseSpinLock(&ext->lock, irql);
    return Complete(irp, STATUS_SUCCESS, static_cast<ULONG_PTR>(taken) * ext->kind->recordSize);
  }
  IoSetCancelRoutine(irp, CancelRead);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    KeReleaseSpinLock(&ext->lock, irql);
    return Complete(irp, STATUS_CANCELLED);
  }
  IoMarkIrpPending(irp);
  InsertTailList(&ext->pendingReads, &irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&ext->lock, irql);
  return STATUS_PENDING;
}

// Takes every pending read that `belongs` (all when null: the device is going) off the queue
// and completes it with `status`.
void EndPendingReads(ClassExtension* ext, PFILE_OBJECT belongs, NTSTATUS status) {
  LIST_ENTRY ending;
  InitializeListHead(&ending);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  for (PLIST_ENTRY entry = ext->pendingReads.Flink; entry != &ext->pendingReads;) {
    PLIST_ENTRY next = entry->Flink;
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    if ((belongs == nullptr || IoGetCurrentIrpStackLocation(irp)->FileObject == belongs) &&
        IoSetCancelRoutine(irp, nullptr) != nullptr) {
      RemoveEntryList(entry);
      InsertTailList(&ending, entry);
    }
    entry = next;
  }
  KeReleaseSpinLock(&ext->lock, irql);
  while (!IsListEmpty(&ending)) Complete(CONTAINING_RECORD(RemoveHeadList(&ending), IRP, Tail.Overlay.ListEntry), status);
}

// ---- create, close, cleanup, I/O controls ----

NTSTATUS NTAPI DispatchCreateClose(PDEVICE_OBJECT device, PIRP irp) {
  if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE && ExtensionOf(device)->removed)
    return Complete(irp, STATUS_DELETE_PENDING);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  EndPendingReads(ExtensionOf(device), IoGetCurrentIrpStackLocation(irp)->FileObject, STATUS_CANCELLED);
  return Complete(irp, STATUS_SUCCESS);
}

bool GoesToThePort(const InputClassKind* kind, ULONG code) {
  for (const ULONG* c = kind->portCodes; *c != 0; ++c) {
    if (*c == code) return true;
  }
  return false;
}

// The queries and settings of the device are the port's to answer.
NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  ClassExtension* ext = ExtensionOf(device);
  if (!GoesToThePort(ext->kind, IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode))
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  if (ext->removed) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  return IoCallDriver(ext->lower, irp);
}

NTSTATUS NTAPI DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp) { return PassDown(ExtensionOf(device), irp); }

// ---- Plug and Play and power ----

NTSTATUS ConnectToThePort(ClassExtension* ext) {
  CONNECT_DATA connect{ext->self, ext->kind->serviceCallback};
  return SendInternalControlAndWait(ext->lower, ext->kind->connectCode, &connect, sizeof connect);
}

NTSTATUS StartDevice(ClassExtension* ext, PIRP irp) {
  NTSTATUS status = ForwardAndWait(ext->lower, irp);
  if (NT_SUCCESS(status)) status = ConnectToThePort(ext);
  if (NT_SUCCESS(status)) IoSetDeviceInterfaceState(&ext->interfaceName, TRUE);
  return Complete(irp, status, irp->IoStatus.Information);
}

void Disconnect(ClassExtension* ext) {
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  ext->removed = TRUE;
  KeReleaseSpinLock(&ext->lock, irql);
  IoSetDeviceInterfaceState(&ext->interfaceName, FALSE);
  EndPendingReads(ext, nullptr, STATUS_DEVICE_NOT_CONNECTED);
}

NTSTATUS RemoveDevice(ClassExtension* ext, PIRP irp) {
  Disconnect(ext);
  NTSTATUS status = PassDown(ext, irp);
  IoDetachDevice(ext->lower);
  ExFreePoolWithTag(ext->records, kRecordsTag);
  RtlFreeUnicodeString(&ext->interfaceName);
  IoDeleteDevice(ext->self);
  return status;
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  ClassExtension* ext = ExtensionOf(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
      return StartDevice(ext, irp);
    case IRP_MN_SURPRISE_REMOVAL:
      Disconnect(ext);
      return PassDown(ext, irp);
    case IRP_MN_REMOVE_DEVICE:
      return RemoveDevice(ext, irp);
    default:
      return PassDown(ext, irp);
  }
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(ExtensionOf(device)->lower, irp);
}

// "\Device\KeyboardClass" and the first free number.
NTSTATUS CreateNumberedDevice(PDRIVER_OBJECT driver, const InputClassKind* kind, PDEVICE_OBJECT* device) {
  for (int n = 0; n < 256; ++n) {
    std::u16string text = kind->deviceNamePrefix + WidenUtf8(std::to_string(n));
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, text.c_str());
    NTSTATUS status = IoCreateDevice(driver, sizeof(ClassExtension), &name, kind->deviceType, 0, FALSE, device);
    if (status != STATUS_OBJECT_NAME_COLLISION) return status;
  }
  return STATUS_OBJECT_NAME_COLLISION;
}

}  // namespace

NTSTATUS AddInputClassDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, const InputClassKind* kind) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = CreateNumberedDevice(driver, kind, &device);
  if (!NT_SUCCESS(status)) return status;
  ClassExtension* ext = ExtensionOf(device);
  ext->kind = kind;
  ext->self = device;
  ext->pdo = pdo;
  KeInitializeSpinLock(&ext->lock);
  InitializeListHead(&ext->pendingReads);
  ext->records = static_cast<PUCHAR>(
      ExAllocatePoolWithTag(NonPagedPool, static_cast<SIZE_T>(kInputDataQueueLength) * kind->recordSize, kRecordsTag));
  if (ext->records == nullptr) {
    IoDeleteDevice(device);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  status = IoRegisterDeviceInterface(pdo, &kind->interfaceClass, nullptr, &ext->interfaceName);
  if (NT_SUCCESS(status)) {
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    if (ext->lower == nullptr) {
      RtlFreeUnicodeString(&ext->interfaceName);
      status = STATUS_NO_SUCH_DEVICE;
    }
  }
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(ext->records, kRecordsTag);
    IoDeleteDevice(device);
    return status;
  }
  device->Flags |= DO_BUFFERED_IO | (ext->lower->Flags & DO_POWER_PAGABLE);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void NTAPI InitializeInputClassDriver(PDRIVER_OBJECT driver) {
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
}

VOID InputClassService(PDEVICE_OBJECT classDevice, PVOID start, PVOID end, PULONG consumed) {
  ClassExtension* ext = ExtensionOf(classDevice);
  ULONG size = ext->kind->recordSize;
  ULONG given = static_cast<ULONG>((static_cast<PUCHAR>(end) - static_cast<PUCHAR>(start)) / size);
  *consumed = given;
  LIST_ENTRY served;
  InitializeListHead(&served);
  KIRQL irql;
  KeAcquireSpinLock(&ext->lock, &irql);
  for (ULONG i = 0; i < given; ++i) Append(ext, static_cast<const UCHAR*>(start) + static_cast<size_t>(i) * size);
  while (ext->count > 0) {
    PIRP irp = TakePendingRead(ext);
    if (irp == nullptr) break;
    ULONG taken = TakeInto(ext, static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), RecordsFitting(ext, irp));
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = static_cast<ULONG_PTR>(taken) * size;
    InsertTailList(&served, &irp->Tail.Overlay.ListEntry);
  }
  KeReleaseSpinLock(&ext->lock, irql);
  while (!IsListEmpty(&served)) {
    IoCompleteRequest(CONTAINING_RECORD(RemoveHeadList(&served), IRP, Tail.Overlay.ListEntry), IO_NO_INCREMENT);
  }
}

}  // namespace platform::classdrv
