#include "capture_filter.h"

#include <ntddkbd.h>
#include <ntddmou.h>

#include "edge_detector.h"
#include "held_reads.h"
#include "io_requests.h"
#include "service_state.h"

struct _TDIT_CLASS_DEVICE {
  PDEVICE_OBJECT ClassDevice;
  PDEVICE_OBJECT Filter;
  ULONG Class;   // TDIT_CLASS_KEYBOARD or TDIT_CLASS_MOUSE
  ULONG Source;
  PTDIT_CLASS_DEVICE Next;
};

namespace {

constexpr ULONG kDeviceTag = TD_POOL_TAG('t', 'd', 'i', 's');
constexpr LONG kAttachPeriodMs = 5000;

typedef struct _FILTER_EXTENSION {
  TDIT_EXTENSION_HEADER Header;
  IO_REMOVE_LOCK RemoveLock;
  PDEVICE_OBJECT Self;
  PDEVICE_OBJECT ClassDevice;
  PDEVICE_OBJECT Lower;
  volatile LONG Removing;
  NTSTATUS ErrorStatus;
  UCHAR HeldButtons;  // bits 0-4: buttons 1 to 5
  LONG HeldMark;      // the link generation its press counted in (0: none held)
  KSPIN_LOCK ReadsLock;
  LIST_ENTRY Reads;   // the reads in the class device below, which a teardown cancels
  PTDIT_HELD_READS Held;  // a device of TDIT_SOURCE_OTHER: its user reads wait here
} FILTER_EXTENSION, *PFILTER_EXTENSION;

// A read sent down: its completion and a teardown's cancel each own it; the last to let go
// finishes it.
typedef struct _TRACKED_READ {
  LIST_ENTRY Links;
  PIRP Irp;
  PFILTER_EXTENSION Filter;
  volatile LONG Owners;
  BOOLEAN Cancelling;
} TRACKED_READ, *PTRACKED_READ;

ULONG ClassOf(PFILTER_EXTENSION ext) { return (ext->Header.Kind >> 4) & 0xF; }
ULONG SourceOf(PFILTER_EXTENSION ext) { return (ext->Header.Kind >> 8) & 0xF; }

// ---- Routing ----

// The mode of the class, read once for the batch.
ULONG ModeOf(ULONG inputClass) {
  return inputClass == TDIT_CLASS_KEYBOARD ? TditService.KeyboardMode : TditService.MouseMode;
}

// Button flags 1, 4, 0x10, 0x40, 0x100 press buttons 1 to 5; the next bit up releases each.
VOID TrackButtons(PFILTER_EXTENSION ext, const MOUSE_INPUT_DATA* records, ULONG count) {
  for (ULONG i = 0; i < count; ++i) {
    for (ULONG button = 0; button < 5; ++button) {
      USHORT flags = records[i].ButtonFlags;
      if ((flags & (1u << (2 * button))) != 0) ext->HeldButtons = static_cast<UCHAR>(ext->HeldButtons | (1u << button));
      if ((flags & (2u << (2 * button))) != 0) ext->HeldButtons = static_cast<UCHAR>(ext->HeldButtons & ~(1u << button));
    }
  }
  if (ext->HeldButtons != 0 && ext->HeldMark == 0) {
    ext->HeldMark = TditHoldPress();
    if (ext->HeldMark == 0) ext->HeldMark = -1;  // held, but not counted: no link
  } else if (ext->HeldButtons == 0 && ext->HeldMark != 0) {
    if (ext->HeldMark > 0) TditReleasePress(ext->HeldMark);
    ext->HeldMark = 0;
  }
  if (ext->HeldButtons == 0) TditDetectEdge(records, count);
}

// Routes the records of a completed read: TRUE when they are not for the local stack.
BOOLEAN RouteRecords(PFILTER_EXTENSION ext, PVOID records, ULONG bytes) {
  ULONG inputClass = ClassOf(ext);
  if (inputClass == TDIT_CLASS_MOUSE) {
    TrackButtons(ext, static_cast<const MOUSE_INPUT_DATA*>(records), bytes / sizeof(MOUSE_INPUT_DATA));
  }
  ULONG mode = ModeOf(inputClass);
  if (mode == TDIT_MODE_SUPPRESS) return TRUE;
  if (mode != TDIT_MODE_REMOTE) return FALSE;
  UCHAR type = inputClass == TDIT_CLASS_KEYBOARD ? TDIT_MSG_KEYBOARD : TDIT_MSG_MOUSE;
  TDIT_SEND_DESCRIPTOR send{1, sizeof(TDIT_SEND_DESCRIPTOR), records, bytes, type};
  // With the link down the send fails and the input stays local.
  return NT_SUCCESS(TditSend(TditService.Engine, &send));
}

// The read's last owner: the filter lets go of it.
VOID FinishTrackedRead(PTRACKED_READ read) {
  PFILTER_EXTENSION ext = read->Filter;
  PIRP irp = read->Irp;
  ExFreePoolWithTag(read, kDeviceTag);
  IoReleaseRemoveLock(&ext->RemoveLock, irp);
}

NTSTATUS NTAPI InPlaceReadCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto read = static_cast<PTRACKED_READ>(context);
  PFILTER_EXTENSION ext = read->Filter;
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  ULONG bytes = static_cast<ULONG>(irp->IoStatus.Information);
  if (NT_SUCCESS(irp->IoStatus.Status) && bytes != 0 && irp->AssociatedIrp.SystemBuffer != nullptr) {
    PVOID records = irp->AssociatedIrp.SystemBuffer;
    // Records taken away are zeroed; the read completes with the same count.
    if (RouteRecords(ext, records, bytes)) RtlZeroMemory(records, bytes);
  }
  KIRQL irql;
  KeAcquireSpinLock(&ext->ReadsLock, &irql);
  RemoveEntryList(&read->Links);
  InitializeListHead(&read->Links);
  KeReleaseSpinLock(&ext->ReadsLock, irql);
  if (InterlockedDecrement(&read->Owners) != 0) return STATUS_MORE_PROCESSING_REQUIRED;  // a cancel finishes it
  FinishTrackedRead(read);
  return STATUS_SUCCESS;  // completion goes on
}

// Cancels every read in the class device below, one at a time.
VOID CancelTrackedReads(PFILTER_EXTENSION ext) {
  for (;;) {
    PTRACKED_READ read = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&ext->ReadsLock, &irql);
    for (PLIST_ENTRY link = ext->Reads.Flink; link != &ext->Reads; link = link->Flink) {
      PTRACKED_READ candidate = CONTAINING_RECORD(link, TRACKED_READ, Links);
      if (candidate->Cancelling) continue;
      candidate->Cancelling = TRUE;
      InterlockedIncrement(&candidate->Owners);
      read = candidate;
      break;
    }
    KeReleaseSpinLock(&ext->ReadsLock, irql);
    if (read == nullptr) return;
    IoCancelIrp(read->Irp);
    if (InterlockedDecrement(&read->Owners) == 0) {
      PIRP irp = read->Irp;
      FinishTrackedRead(read);
      IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
  }
}

BOOLEAN RouteHeldRecords(PVOID filter, PVOID records, ULONG bytes) {
  return RouteRecords(static_cast<PFILTER_EXTENSION>(filter), records, bytes);
}

// Ends what the filter holds: held user reads complete, own reads and reads below are cancelled.
VOID EndFilterReads(PFILTER_EXTENSION ext) {
  if (ext->Held != nullptr) TditEndHeldReads(ext->Held);
  CancelTrackedReads(ext);
}

// The filter device goes: nothing is in it any more.
VOID DeleteFilter(PFILTER_EXTENSION ext) {
  if (ext->Held != nullptr) TditFreeHeldReads(ext->Held);
  ext->Held = nullptr;
  IoDeleteDevice(ext->Self);
}

NTSTATUS DispatchRead(PFILTER_EXTENSION ext, PIRP irp) {
  if (ext->Held != nullptr) return TditHoldRead(ext->Held, irp);
  if (SourceOf(ext) == TDIT_SOURCE_VIRTUAL_HID) {
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(ext->Lower, irp);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return status;
  }
  if (ext->Removing != 0) {
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
  }
  auto read = static_cast<PTRACKED_READ>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TRACKED_READ), kDeviceTag));
  if (read == nullptr) {
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  *read = {{}, irp, ext, 1, FALSE};
  KIRQL irql;
  KeAcquireSpinLock(&ext->ReadsLock, &irql);
  InsertTailList(&ext->Reads, &read->Links);
  KeReleaseSpinLock(&ext->ReadsLock, irql);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, InPlaceReadCompletion, read, TRUE, TRUE, TRUE);
  return IoCallDriver(ext->Lower, irp);
}

// ---- PnP, power and the rest ----

// A removal takes the filter's record out of the list and so the filter's teardown: TRUE when the
// record was there. A capture stop that took the whole list first tears the filter down itself;
// one that comes later waits for the removal to finish.
BOOLEAN ClaimRecordForRemoval(PDEVICE_OBJECT filter) {
  TDIT_SERVICE_STATE& s = TditService;
  BOOLEAN found = FALSE;
  TditLock(&s.DeviceListMutex);
  for (PTDIT_CLASS_DEVICE* link = &s.Attached; *link != nullptr; link = &(*link)->Next) {
    if ((*link)->Filter != filter) continue;
    PTDIT_CLASS_DEVICE record = *link;
    *link = record->Next;
    ExFreePoolWithTag(record, kDeviceTag);
    if (s.RemovalsInFlight++ == 0) KeClearEvent(&s.RemovalsDone);
    found = TRUE;
    break;
  }
  TditUnlock(&s.DeviceListMutex);
  return found;
}

VOID RemovalFinished() {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.DeviceListMutex);
  if (--s.RemovalsInFlight == 0) KeSetEvent(&s.RemovalsDone, IO_NO_INCREMENT, FALSE);
  TditUnlock(&s.DeviceListMutex);
}

VOID LetGoOfHeldButtons(PFILTER_EXTENSION ext) {
  if (ext->HeldMark > 0) TditReleasePress(ext->HeldMark);
  ext->HeldMark = 0;
  ext->HeldButtons = 0;
}

NTSTATUS DispatchPnp(PFILTER_EXTENSION ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SURPRISE_REMOVAL) {
    InterlockedExchange(&ext->Removing, 1);
    ext->ErrorStatus = STATUS_DEVICE_NOT_CONNECTED;
  }
  if (stack->MinorFunction != IRP_MN_REMOVE_DEVICE) {
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(ext->Lower, irp);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return status;
  }
  InterlockedExchange(&ext->Removing, 1);
  ext->ErrorStatus = STATUS_DEVICE_NOT_CONNECTED;
  IoSkipCurrentIrpStackLocation(irp);
  NTSTATUS status = IoCallDriver(ext->Lower, irp);
  // The record goes before the filter leaves the stack: the LED updates reach the class device by
  // it, and the class device goes with the detach. A capture stop that holds the record already
  // waits for this request to leave the filter and then tears it down.
  if (!ClaimRecordForRemoval(ext->Self)) {
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return status;
  }
  EndFilterReads(ext);
  IoReleaseRemoveLockAndWait(&ext->RemoveLock, irp);
  LetGoOfHeldButtons(ext);
  IoDetachDevice(ext->Lower);
  DeleteFilter(ext);
  RemovalFinished();
  return status;
}

NTSTATUS DispatchPower(PFILTER_EXTENSION ext, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  NTSTATUS status = PoCallDriver(ext->Lower, irp);
  IoReleaseRemoveLock(&ext->RemoveLock, irp);
  return status;
}

NTSTATUS PassDown(PFILTER_EXTENSION ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction == IRP_MJ_CLOSE && ext->Held != nullptr) TditForgetFileReads(ext->Held, stack->FileObject);
  IoSkipCurrentIrpStackLocation(irp);
  NTSTATUS status = IoCallDriver(ext->Lower, irp);
  IoReleaseRemoveLock(&ext->RemoveLock, irp);
  return status;
}

// ---- Attaching ----

NTSTATUS CreateFilter(PTDIT_CLASS_DEVICE record) {
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(record->ClassDevice);
  DEVICE_TYPE type = top != nullptr ? top->DeviceType : record->ClassDevice->DeviceType;
  if (top != nullptr) ObDereferenceObject(top);
  PDEVICE_OBJECT filter = nullptr;
  NTSTATUS status = IoCreateDevice(TditService.Driver, sizeof(FILTER_EXTENSION), nullptr, type, 0, FALSE, &filter);
  if (!NT_SUCCESS(status)) return status;
  auto ext = static_cast<PFILTER_EXTENSION>(filter->DeviceExtension);
  RtlZeroMemory(ext, sizeof *ext);
  ext->Header.Signature = TDIT_SIGNATURE;
  ext->Header.Kind = TDIT_KIND_FILTER | record->Class << 4 | record->Source << 8;
  ext->Self = filter;
  ext->ClassDevice = record->ClassDevice;
  IoInitializeRemoveLock(&ext->RemoveLock, kDeviceTag, 0, 0);
  KeInitializeSpinLock(&ext->ReadsLock);
  InitializeListHead(&ext->Reads);
  ext->Lower = IoAttachDeviceToDeviceStack(filter, record->ClassDevice);
  if (ext->Lower == nullptr) {
    IoDeleteDevice(filter);
    return STATUS_NO_SUCH_DEVICE;
  }
  filter->StackSize = static_cast<CCHAR>(ext->Lower->StackSize + 1);
  filter->Flags |= ext->Lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE);
  if (record->Source == TDIT_SOURCE_OTHER) {
    ext->Held = TditCreateHeldReads(filter, ext->Lower, &ext->RemoveLock, RouteHeldRecords, ext);
    if (ext->Held == nullptr) {
      IoDetachDevice(ext->Lower);
      IoDeleteDevice(filter);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  filter->Flags &= ~DO_DEVICE_INITIALIZING;
  record->Filter = filter;
  return STATUS_SUCCESS;
}

BOOLEAN IsKnown(PDEVICE_OBJECT device, ULONG inputClass) {
  for (PTDIT_CLASS_DEVICE r = TditService.Attached; r != nullptr; r = r->Next) {
    if (r->Class == inputClass && (r->ClassDevice == device || r->Filter == device)) return TRUE;
  }
  return FALSE;
}

VOID FindClassDevices(PCWSTR driverName, ULONG inputClass) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, driverName);
  PVOID object = nullptr;
  if (!NT_SUCCESS(ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, nullptr, 0, *IoDriverObjectType, KernelMode,
                                          nullptr, &object))) {
    return;
  }
  auto driver = static_cast<PDRIVER_OBJECT>(object);
  TditLock(&TditService.DeviceListMutex);
  for (PDEVICE_OBJECT device = driver->DeviceObject; device != nullptr; device = device->NextDevice) {
    if (IsKnown(device, inputClass)) continue;
    auto record = static_cast<PTDIT_CLASS_DEVICE>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TDIT_CLASS_DEVICE), kDeviceTag));
    if (record == nullptr) break;
    *record = {device, nullptr, inputClass, TDIT_SOURCE_UNKNOWN, TditService.Attached};
    TditService.Attached = record;
  }
  TditUnlock(&TditService.DeviceListMutex);
  ObDereferenceObject(driver);
}

BOOLEAN StartsWith(PCWSTR text, PCWSTR prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    WCHAR a = *text >= u'a' && *text <= u'z' ? static_cast<WCHAR>(*text - 32) : *text;
    if (a != *prefix) return FALSE;
  }
  return TRUE;
}

ULONG ClassifySource(PDEVICE_OBJECT classDevice) {
  IO_STATUS_BLOCK io{};
  QueryDeviceId(classDevice, BusQueryDeviceID, &io);
  auto id = reinterpret_cast<PWSTR>(io.Information);
  if (!NT_SUCCESS(io.Status) || id == nullptr) return TDIT_SOURCE_IN_PLACE;
  ULONG source = StartsWith(id, u"HID\\TDIT_HID") ? TDIT_SOURCE_VIRTUAL_HID
                 : StartsWith(id, u"ACPI")         ? TDIT_SOURCE_IN_PLACE
                                                   : TDIT_SOURCE_OTHER;
  ExFreePool(id);
  return source;
}

VOID AttachNewDevices() {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.DeviceListMutex);
  for (PTDIT_CLASS_DEVICE r = s.Attached; r != nullptr; r = r->Next) {
    if (r->Source != TDIT_SOURCE_UNKNOWN) continue;
    r->Source = ClassifySource(r->ClassDevice);
    CreateFilter(r);
  }
  TditUnlock(&s.DeviceListMutex);
}

VOID NTAPI AttachThread(PVOID) {
  TDIT_SERVICE_STATE& s = TditService;
  for (;;) {
    TditLock(&s.AttachMutex);
    if ((s.EnabledMask & TDIT_CLASS_KEYBOARD) != 0) FindClassDevices(u"\\Driver\\kbdclass", TDIT_CLASS_KEYBOARD);
    if ((s.EnabledMask & TDIT_CLASS_MOUSE) != 0) FindClassDevices(u"\\Driver\\mouclass", TDIT_CLASS_MOUSE);
    AttachNewDevices();
    TditUnlock(&s.AttachMutex);
    LARGE_INTEGER period;
    period.QuadPart = -static_cast<LONGLONG>(kAttachPeriodMs) * 10000;
    if (KeWaitForSingleObject(&s.AttachStopEvent, Executive, KernelMode, FALSE, &period) == STATUS_SUCCESS) break;
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

// Removing: no new reads are captured, the requests in the filter end, then it leaves the stack.
VOID TearDownFilter(PDEVICE_OBJECT filter) {
  auto ext = static_cast<PFILTER_EXTENSION>(filter->DeviceExtension);
  InterlockedExchange(&ext->Removing, 1);
  IoAcquireRemoveLock(&ext->RemoveLock, filter);
  // The reads in the class device end first: waiting for them could be forever.
  EndFilterReads(ext);
  IoReleaseRemoveLockAndWait(&ext->RemoveLock, filter);
  LetGoOfHeldButtons(ext);
  IoDetachDevice(ext->Lower);
  DeleteFilter(ext);
}

}  // namespace

VOID TditStartAttachThread() {
  TDIT_SERVICE_STATE& s = TditService;
  if (s.AttachThread != nullptr || s.Unloading != 0) return;
  KeClearEvent(&s.AttachStopEvent);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE handle = nullptr;
  if (!NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr, AttachThread, nullptr))) {
    return;
  }
  ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &s.AttachThread, nullptr);
  ZwClose(handle);
}

VOID TditStopCapture() {
  TDIT_SERVICE_STATE& s = TditService;
  if (s.AttachThread != nullptr) {
    KeSetEvent(&s.AttachStopEvent, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(s.AttachThread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(s.AttachThread);
    s.AttachThread = nullptr;
  }
  TditLock(&s.AttachMutex);
  TditLock(&s.DeviceListMutex);
  PTDIT_CLASS_DEVICE records = s.Attached;
  s.Attached = nullptr;
  TditUnlock(&s.DeviceListMutex);
  while (records != nullptr) {
    PTDIT_CLASS_DEVICE next = records->Next;
    if (records->Filter != nullptr) TearDownFilter(records->Filter);
    ExFreePoolWithTag(records, kDeviceTag);
    records = next;
  }
  TditUnlock(&s.AttachMutex);
  KeWaitForSingleObject(&s.RemovalsDone, Executive, KernelMode, FALSE, nullptr);
}

VOID TditUpdateKeyboardLeds(USHORT leds) {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.DeviceListMutex);
  for (PTDIT_CLASS_DEVICE r = s.Attached; r != nullptr; r = r->Next) {
    if (r->Class != TDIT_CLASS_KEYBOARD || r->Filter == nullptr || r->Source == TDIT_SOURCE_VIRTUAL_HID) continue;
    KEYBOARD_INDICATOR_PARAMETERS parameters{0, leds};
    SendIoControlSync(r->ClassDevice, IOCTL_KEYBOARD_SET_INDICATORS, &parameters, sizeof parameters, nullptr, 0, FALSE,
                      nullptr);
  }
  TditUnlock(&s.DeviceListMutex);
}

BOOLEAN TditIsFilterDevice(PDEVICE_OBJECT device) {
  auto header = static_cast<TDIT_EXTENSION_HEADER*>(device->DeviceExtension);
  return header != nullptr && header->Signature == TDIT_SIGNATURE && (header->Kind & TDIT_DEVICE_KIND_MASK) == TDIT_KIND_FILTER;
}

NTSTATUS NTAPI TditFilterDispatch(PDEVICE_OBJECT device, PIRP irp) {
  auto ext = static_cast<PFILTER_EXTENSION>(device->DeviceExtension);
  NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
  if (!NT_SUCCESS(status)) return CompleteRequest(irp, status, 0);
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_READ: return DispatchRead(ext, irp);
    case IRP_MJ_PNP: return DispatchPnp(ext, irp);
    case IRP_MJ_POWER: return DispatchPower(ext, irp);
    default: return PassDown(ext, irp);
  }
}
