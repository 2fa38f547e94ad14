// A collection device: the child the class driver reports for one top-level collection. It is a
// raw device (it runs without a function driver of its own; upper drivers may sit on it), offers
// GUID_DEVINTERFACE_HID while started, and serves reads, writes and the collection's I/O
// controls (hidclass_api.h) for every open, from kernel and user mode alike.
#include <algorithm>
#include <cstring>
#include <string>

#include "../../kernel/pool_strings.h"
#include "../hidparse/hid_preparsed_data.h"
#include "hid_device_state.h"

namespace platform::hidclass {
namespace {

constexpr ULONG kIdTag = TD_POOL_TAG('H', 'i', 'd', 'I');
constexpr USHORT kEnglishUs = 0x0409;

std::u16string Hex4(ULONG value) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string text(4, u'0');
  for (int i = 3; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = digits[value & 0xF];
  return text;
}

// ---- Plug and Play --------------------------------------------------------------------------

// Whether the minidriver's stack names the device in the HID enumerator's namespace itself.
bool NamedByItsStack(const std::u16string& id) {
  return id.size() > 4 && (id[0] == u'H' || id[0] == u'h') && (id[1] == u'I' || id[1] == u'i') &&
         (id[2] == u'D' || id[2] == u'd') && id[3] == u'\\';
}

std::u16string CollectionSuffix(const CollectionState* c) {
  if (c->fdo->description.collections.size() < 2) return {};
  return u"&Col" + Hex4(static_cast<ULONG>(c->index + 1)).substr(2);
}

std::u16string VendorProductId(const CollectionState* c) {
  const HID_DEVICE_ATTRIBUTES& a = c->fdo->attributes;
  return u"HID\\VID_" + Hex4(a.VendorID) + u"&PID_" + Hex4(a.ProductID);
}

// The name the minidriver's stack gives ("HID\VIRTUAL_PAD" becomes "HID\VIRTUAL_PAD&Col01"), else the
// vendor and product's.
std::u16string DeviceId(const CollectionState* c) {
  const std::u16string& named = c->fdo->stackDeviceId;
  return (NamedByItsStack(named) ? named : VendorProductId(c)) + CollectionSuffix(c);
}

// The stack's own name first when it gives one, the vendor and product's with and without the
// revision, then the class IDs.
std::vector<std::u16string> HardwareIds(const CollectionState* c) {
  const HID_DEVICE_ATTRIBUTES& a = c->fdo->attributes;
  std::u16string device = VendorProductId(c);
  std::u16string collection = CollectionSuffix(c);
  std::vector<std::u16string> ids;
  if (NamedByItsStack(c->fdo->stackDeviceId)) ids.push_back(DeviceId(c));
  ids.push_back(device + u"&REV_" + Hex4(a.VersionNumber) + collection);
  ids.push_back(device + collection);
  const auto& top = c->collection;
  if (top.usagePage == HID_USAGE_PAGE_GENERIC && top.usage == HID_USAGE_GENERIC_KEYBOARD)
    ids.push_back(u"HID_DEVICE_SYSTEM_KEYBOARD");
  if (top.usagePage == HID_USAGE_PAGE_GENERIC &&
      (top.usage == HID_USAGE_GENERIC_MOUSE || top.usage == HID_USAGE_GENERIC_POINTER))
    ids.push_back(u"HID_DEVICE_SYSTEM_MOUSE");
  ids.push_back(u"HID_DEVICE_UP:" + Hex4(top.usagePage) + u"_U:" + Hex4(top.usage));
  ids.push_back(u"HID_DEVICE");
  return ids;
}

NTSTATUS QueryId(CollectionState* c, PIRP irp) {
  std::vector<std::u16string> ids = HardwareIds(c);
  PWSTR answer = nullptr;
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID: answer = platform::kernel::AllocatePoolStrings({DeviceId(c)}, false, kIdTag); break;
    case BusQueryHardwareIDs: answer = platform::kernel::AllocatePoolStrings(ids, true, kIdTag); break;
    case BusQueryInstanceID:
      answer = platform::kernel::AllocatePoolStrings({Hex4(static_cast<ULONG>(c->index))}, false, kIdTag);
      break;
    default: return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
  if (answer == nullptr) return CompleteWith(irp, STATUS_INSUFFICIENT_RESOURCES);
  return CompleteWith(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(answer));
}

NTSTATUS QueryCapabilities(CollectionState* c, PIRP irp) {
  PDEVICE_CAPABILITIES caps = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
  caps->RawDeviceOK = 1;
  caps->UniqueID = 0;
  caps->SurpriseRemovalOK = 1;
  caps->Address = static_cast<ULONG>(c->index);
  caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
  for (int s = PowerSystemSleeping1; s <= PowerSystemShutdown; ++s) caps->DeviceState[s] = PowerDeviceD3;
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS Start(CollectionState* c, PIRP irp) {
  NTSTATUS status = STATUS_SUCCESS;
  if (c->interfaceName.Buffer == nullptr)
    status = IoRegisterDeviceInterface(c->self, &GUID_DEVINTERFACE_HID, nullptr, &c->interfaceName);
  if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&c->interfaceName, TRUE);
  if (NT_SUCCESS(status)) {
    KIRQL irql;
    KeAcquireSpinLock(&c->fdo->lock, &irql);
    c->gone = false;
    KeReleaseSpinLock(&c->fdo->lock, irql);
  }
  return CompleteWith(irp, status);
}

// Every read still waiting ends with `status`.
void FailWaitingReads(CollectionState* c, PFILE_OBJECT onlyFile, NTSTATUS status) {
  std::vector<PIRP> ended;
  KIRQL irql;
  KeAcquireSpinLock(&c->fdo->lock, &irql);
  for (auto& open : c->opens) {
    if (onlyFile != nullptr && open->file != onlyFile) continue;
    for (auto it = open->waitingReads.begin(); it != open->waitingReads.end();) {
      if (IoSetCancelRoutine(*it, nullptr) == nullptr) {
        ++it;  // its cancel routine has it
        continue;
      }
      ended.push_back(*it);
      it = open->waitingReads.erase(it);
    }
  }
  KeReleaseSpinLock(&c->fdo->lock, irql);
  for (PIRP irp : ended) CompleteWith(irp, status);
}

// A collection removed while its device is there stays for the next start; the device deletes
// its collections when it goes itself.
NTSTATUS Gone(CollectionState* c, PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&c->fdo->lock, &irql);
  c->gone = true;
  KeReleaseSpinLock(&c->fdo->lock, irql);
  if (c->interfaceName.Buffer != nullptr) IoSetDeviceInterfaceState(&c->interfaceName, FALSE);
  FailWaitingReads(c, nullptr, STATUS_DEVICE_NOT_CONNECTED);
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS TargetRelation(CollectionState* c, PIRP irp) {
  auto* relations = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), kRelationsTag));
  if (relations == nullptr) return CompleteWith(irp, STATUS_INSUFFICIENT_RESOURCES);
  ObfReferenceObject(c->self);
  relations->Count = 1;
  relations->Objects[0] = c->self;
  return CompleteWith(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(relations));
}

NTSTATUS CollectionPnp(CollectionState* c, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_ID: return QueryId(c, irp);
    case IRP_MN_QUERY_CAPABILITIES: return QueryCapabilities(c, irp);
    case IRP_MN_START_DEVICE: return Start(c, irp);
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE: return Gone(c, irp);
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) return TargetRelation(c, irp);
      return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_DEVICE_USAGE_NOTIFICATION: return CompleteWith(irp, STATUS_SUCCESS);
    default: return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
}

NTSTATUS CollectionPower(CollectionState* c, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PoStartNextPowerIrp(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER) {
    if (stack->Parameters.Power.Type == DevicePowerState)
      PoSetPowerState(c->self, DevicePowerState, stack->Parameters.Power.State);
    return CompleteWith(irp, STATUS_SUCCESS);
  }
  if (stack->MinorFunction == IRP_MN_QUERY_POWER) return CompleteWith(irp, STATUS_SUCCESS);
  return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}

// ---- Opens and reads ------------------------------------------------------------------------

CollectionOpen* OpenOf(PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  return file == nullptr ? nullptr : static_cast<CollectionOpen*>(file->FsContext);
}

NTSTATUS Create(CollectionState* c, PIRP irp) {
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file == nullptr) return CompleteWith(irp, STATUS_INVALID_PARAMETER);
  auto open = std::make_unique<CollectionOpen>();
  open->file = file;
  file->FsContext = open.get();
  KIRQL irql;
  KeAcquireSpinLock(&c->fdo->lock, &irql);
  c->opens.push_back(std::move(open));
  KeReleaseSpinLock(&c->fdo->lock, irql);
  return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS Close(CollectionState* c, PIRP irp) {
  CollectionOpen* open = OpenOf(irp);
  std::unique_ptr<CollectionOpen> gone;
  KIRQL irql;
  KeAcquireSpinLock(&c->fdo->lock, &irql);
  auto it = std::find_if(c->opens.begin(), c->opens.end(), [&](const auto& o) { return o.get() == open; });
  if (it != c->opens.end()) {
    gone = std::move(*it);
    c->opens.erase(it);
  }
  KeReleaseSpinLock(&c->fdo->lock, irql);
  return CompleteWith(irp, STATUS_SUCCESS);
}

VOID NTAPI CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  CollectionState* c = CollectionOf(device);
  CollectionOpen* open = OpenOf(irp);
  KIRQL irql;
  KeAcquireSpinLock(&c->fdo->lock, &irql);
  for (auto& o : c->opens) {
    if (o.get() != open) continue;
    o->waitingReads.erase(std::remove(o->waitingReads.begin(), o->waitingReads.end(), irp), o->waitingReads.end());
  }
  KeReleaseSpinLock(&c->fdo->lock, irql);
  CompleteWith(irp, STATUS_CANCELLED);
}

// Copies as many queued reports as the read holds; the caller holds the lock.
ULONG TakeReports(CollectionOpen* open, PUCHAR buffer, ULONG length, ULONG reportLength) {
  ULONG taken = 0;
  while (!open->reports.empty() && length - taken >= reportLength) {
    std::memcpy(buffer + taken, open->reports.front().data(), reportLength);
    open->reports.pop_front();
    taken += reportLength;
  }
  return taken;
}

NTSTATUS Read(CollectionState* c, PIRP irp) {
  ULONG reportLength = c->collection.reportLength[HidP_Input];
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  CollectionOpen* open = OpenOf(irp);
  if (open == nullptr || reportLength == 0) return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
  if (length < reportLength) return CompleteWith(irp, STATUS_INVALID_BUFFER_SIZE);
  auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  KIRQL irql;
  KeAcquireSpinLock(&c->fdo->lock, &irql);
  if (c->gone) {
    KeReleaseSpinLock(&c->fdo->lock, irql);
    return CompleteWith(irp, STATUS_DEVICE_NOT_CONNECTED);
  }
  ULONG taken = TakeReports(open, buffer, length, reportLength);
  if (taken != 0) {
    KeReleaseSpinLock(&c->fdo->lock, irql);
    return CompleteWith(irp, STATUS_SUCCESS, taken);
  }
  IoSetCancelRoutine(irp, CancelRead);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    KeReleaseSpinLock(&c->fdo->lock, irql);
    return CompleteWith(irp, STATUS_CANCELLED);
  }
  IoMarkIrpPending(irp);
  open->waitingReads.push_back(irp);
  KeReleaseSpinLock(&c->fdo->lock, irql);
  return STATUS_PENDING;
}

NTSTATUS Cleanup(CollectionState* c, PIRP irp) {
  FailWaitingReads(c, IoGetCurrentIrpStackLocation(irp)->FileObject, STATUS_CANCELLED);
  return CompleteWith(irp, STATUS_SUCCESS);
}

// ---- Reports the caller names by ID ---------------------------------------------------------

// The report ID in byte 0 must name a report of this type in this collection.
bool IsOwnReport(const CollectionState* c, HIDP_REPORT_TYPE type, UCHAR id) {
  for (const auto& info : c->fdo->description.reportIds)
    if (info.reportId == id && info.collectionNumber == c->collection.collectionNumber && info.reportLength[type] != 0)
      return true;
  return false;
}

NTSTATUS TransferReport(CollectionState* c, HIDP_REPORT_TYPE type, ULONG code, PUCHAR buffer, ULONG length,
                        ULONG_PTR* information) {
  *information = 0;
  ULONG reportLength = c->collection.reportLength[type];
  if (reportLength == 0) return STATUS_INVALID_DEVICE_REQUEST;
  if (buffer == nullptr || length < reportLength) return STATUS_INVALID_BUFFER_SIZE;
  if (!IsOwnReport(c, type, buffer[0])) return STATUS_INVALID_PARAMETER;
  // A device without report IDs sees its reports without the ID byte.
  bool ids = c->fdo->usesReportIds;
  HID_XFER_PACKET packet{ids ? buffer : buffer + 1, ids ? length : length - 1, buffer[0]};
  ULONG_PTR got = 0;
  NTSTATUS status = SendInternalControl(c->fdo, code, &packet, sizeof packet, &packet, sizeof packet, &got);
  if (NT_SUCCESS(status)) *information = code == IOCTL_HID_GET_FEATURE || code == IOCTL_HID_GET_INPUT_REPORT
                                             ? std::min<ULONG_PTR>(length, got + (ids ? 0 : 1))
                                             : length;
  return status;
}

NTSTATUS Write(CollectionState* c, PIRP irp) {
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  ULONG reportLength = c->collection.reportLength[HidP_Output];
  if (reportLength != 0 && length != reportLength) return CompleteWith(irp, STATUS_INVALID_BUFFER_SIZE);
  ULONG_PTR written = 0;
  NTSTATUS status = TransferReport(c, HidP_Output, IOCTL_HID_WRITE_REPORT,
                                   static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), length, &written);
  return CompleteWith(irp, status, written);
}

PUCHAR OutputOf(PIRP irp) {
  return irp->MdlAddress == nullptr ? nullptr
                                    : static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
}

NTSTATUS GetString(CollectionState* c, PIRP irp, USHORT stringId) {
  PUCHAR out = OutputOf(irp);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  if (out == nullptr) return CompleteWith(irp, STATUS_INVALID_USER_BUFFER);
  ULONG_PTR got = 0;
  auto id = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(stringId | (static_cast<ULONG>(kEnglishUs) << 16)));
  NTSTATUS status = SendInternalControl(c->fdo, IOCTL_HID_GET_STRING, id, sizeof(ULONG), out, length, &got);
  return CompleteWith(irp, status, NT_SUCCESS(status) ? std::min<ULONG_PTR>(got, length) : 0);
}

NTSTATUS Control(CollectionState* c, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  ULONG_PTR info = 0;
  NTSTATUS status;
  switch (code) {
    case IOCTL_HID_GET_COLLECTION_INFORMATION: {
      if (outLength < sizeof(HID_COLLECTION_INFORMATION)) return CompleteWith(irp, STATUS_INVALID_BUFFER_SIZE);
      HID_COLLECTION_INFORMATION ci{};
      ci.DescriptorSize = static_cast<ULONG>(c->preparsed.size());
      ci.Polled = FALSE;
      ci.VendorID = c->fdo->attributes.VendorID;
      ci.ProductID = c->fdo->attributes.ProductID;
      ci.VersionNumber = c->fdo->attributes.VersionNumber;
      std::memcpy(irp->AssociatedIrp.SystemBuffer, &ci, sizeof ci);
      return CompleteWith(irp, STATUS_SUCCESS, sizeof ci);
    }
    case IOCTL_HID_GET_COLLECTION_DESCRIPTOR:
      if (irp->UserBuffer == nullptr || outLength < c->preparsed.size()) return CompleteWith(irp, STATUS_INVALID_BUFFER_SIZE);
      std::memcpy(irp->UserBuffer, c->preparsed.data(), c->preparsed.size());
      return CompleteWith(irp, STATUS_SUCCESS, c->preparsed.size());
    case IOCTL_HID_GET_FEATURE:
      status = TransferReport(c, HidP_Feature, IOCTL_HID_GET_FEATURE, OutputOf(irp), outLength, &info);
      return CompleteWith(irp, status, info);
    case IOCTL_HID_GET_INPUT_REPORT:
      status = TransferReport(c, HidP_Input, IOCTL_HID_GET_INPUT_REPORT, OutputOf(irp), outLength, &info);
      return CompleteWith(irp, status, info);
    case IOCTL_HID_SET_FEATURE:
      status = TransferReport(c, HidP_Feature, IOCTL_HID_SET_FEATURE, static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer),
                              inLength, &info);
      return CompleteWith(irp, status, 0);
    case IOCTL_HID_SET_OUTPUT_REPORT:
      status = TransferReport(c, HidP_Output, IOCTL_HID_SET_OUTPUT_REPORT,
                              static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), inLength, &info);
      return CompleteWith(irp, status, 0);
    case IOCTL_HID_GET_MANUFACTURER_STRING: return GetString(c, irp, HID_STRING_ID_IMANUFACTURER);
    case IOCTL_HID_GET_PRODUCT_STRING: return GetString(c, irp, HID_STRING_ID_IPRODUCT);
    case IOCTL_HID_GET_SERIALNUMBER_STRING: return GetString(c, irp, HID_STRING_ID_ISERIALNUMBER);
    default: return CompleteWith(irp, STATUS_NOT_SUPPORTED);
  }
}

}  // namespace

NTSTATUS CollectionDispatch(CollectionState* c, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_PNP: return CollectionPnp(c, irp);
    case IRP_MJ_POWER: return CollectionPower(c, irp);
    case IRP_MJ_CREATE: return Create(c, irp);
    case IRP_MJ_CLEANUP: return Cleanup(c, irp);
    case IRP_MJ_CLOSE: return Close(c, irp);
    case IRP_MJ_READ: return Read(c, irp);
    case IRP_MJ_WRITE: return Write(c, irp);
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: return Control(c, irp);
    default: return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
}

void DeliverInputReport(FdoState* fdo, const UCHAR* data, ULONG length) {
  if (length == 0) return;
  size_t prefix = fdo->usesReportIds ? 0 : 1;
  std::vector<UCHAR> report(prefix, 0);
  report.insert(report.end(), data, data + length);
  UCHAR number = 0;
  for (const auto& info : fdo->description.reportIds)
    if (info.reportId == report[0] && info.reportLength[HidP_Input] != 0) number = info.collectionNumber;
  if (number == 0) return;  // no report: a filler or an ID the device does not have
  std::vector<std::pair<PIRP, ULONG>> done;
  KIRQL irql;
  KeAcquireSpinLock(&fdo->lock, &irql);
  for (PDEVICE_OBJECT pdo : fdo->collections) {
    CollectionState* c = CollectionOf(pdo);
    if (c->collection.collectionNumber != number) continue;
    ULONG reportLength = c->collection.reportLength[HidP_Input];
    report.resize(reportLength, 0);
    for (auto& open : c->opens) {
      open->reports.push_back(report);
      if (open->reports.size() > kQueuedReportsPerOpen) open->reports.pop_front();
      while (!open->waitingReads.empty() && !open->reports.empty()) {
        PIRP irp = open->waitingReads.front();
        if (IoSetCancelRoutine(irp, nullptr) == nullptr) break;  // its cancel routine has it
        open->waitingReads.pop_front();
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        ULONG taken = TakeReports(open.get(), static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer),
                                  stack->Parameters.Read.Length, reportLength);
        done.emplace_back(irp, taken);
      }
    }
  }
  KeReleaseSpinLock(&fdo->lock, irql);
  for (auto& [irp, taken] : done) CompleteWith(irp, STATUS_SUCCESS, taken);
}

PDEVICE_OBJECT CreateCollectionDevice(FdoState* fdo, size_t index) {
  PDEVICE_OBJECT pdo = nullptr;
  NTSTATUS status = IoCreateDevice(fdo->self->DriverObject, sizeof(ExtensionHead), nullptr, FILE_DEVICE_UNKNOWN,
                                   FILE_AUTOGENERATED_DEVICE_NAME | FILE_DEVICE_SECURE_OPEN, FALSE, &pdo);
  if (!NT_SUCCESS(status)) return nullptr;
  auto* state = new CollectionState();
  state->fdo = fdo;
  state->self = pdo;
  state->index = index;
  state->collection = fdo->description.collections[index];
  state->preparsed = platform::hid::BuildPreparsedData(state->collection);
  auto* head = static_cast<ExtensionHead*>(pdo->DeviceExtension);
  std::memset(head, 0, sizeof *head);
  head->hid.PhysicalDeviceObject = pdo;
  head->marker = kPdoMarker;
  head->state = state;
  pdo->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return pdo;
}

void DeleteCollectionDevice(PDEVICE_OBJECT pdo) {
  CollectionState* c = CollectionOf(pdo);
  if (c->interfaceName.Buffer != nullptr) RtlFreeUnicodeString(&c->interfaceName);
  auto* head = static_cast<ExtensionHead*>(pdo->DeviceExtension);
  head->marker = 0;
  head->state = nullptr;
  delete c;
  IoDeleteDevice(pdo);
}

}  // namespace platform::hidclass
