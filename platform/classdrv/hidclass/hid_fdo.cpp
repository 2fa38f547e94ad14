// The functional device of a HID device: once the minidriver has started it, the class driver
// learns the device (HID descriptor, report descriptor, attributes), reports one child per
// top-level collection, and keeps two reads pending at the minidriver at all times (ping-pong),
// handing each input report to the opens of its collection. The reads stop before the device is
// stopped or removed.
#include <algorithm>
#include <cstring>

#include "../../kernel/pnp_requests.h"
#include "../hidparse/hid_preparsed_data.h"
#include "hid_device_state.h"

namespace platform::hidclass {
namespace {

// ---- Learning the device --------------------------------------------------------------------

NTSTATUS ReadReportDescriptor(FdoState* fdo, std::vector<UCHAR>* descriptor) {
  HID_DESCRIPTOR hid{};
  ULONG_PTR got = 0;
  NTSTATUS status = SendInternalControl(fdo, IOCTL_HID_GET_DEVICE_DESCRIPTOR, nullptr, 0, &hid, sizeof hid, &got);
  if (!NT_SUCCESS(status)) return status;
  if (got < sizeof hid || hid.bNumDescriptors == 0 || hid.DescriptorList[0].bReportType != 0x22)
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  descriptor->assign(hid.DescriptorList[0].wReportLength, 0);
  status = SendInternalControl(fdo, IOCTL_HID_GET_REPORT_DESCRIPTOR, nullptr, 0, descriptor->data(),
                               static_cast<ULONG>(descriptor->size()), &got);
  if (!NT_SUCCESS(status)) return status;
  // Only what the minidriver wrote is the descriptor.
  descriptor->resize(std::min<size_t>(got, descriptor->size()));
  return STATUS_SUCCESS;
}

std::u16string QueryStackDeviceId(FdoState* fdo) {
  platform::kernel::pnp::RequestResult r = platform::kernel::pnp::SendPnpRequest(
      fdo->self, IRP_MN_QUERY_ID, [](PIO_STACK_LOCATION s) { s->Parameters.QueryId.IdType = BusQueryDeviceID; });
  auto* answer = reinterpret_cast<PWSTR>(r.information);
  if (!NT_SUCCESS(r.status) || answer == nullptr) return {};
  std::u16string id = answer;
  ExFreePool(answer);
  return id;
}

NTSTATUS Learn(FdoState* fdo) {
  std::vector<UCHAR> descriptor;
  NTSTATUS status = ReadReportDescriptor(fdo, &descriptor);
  if (!NT_SUCCESS(status)) return status;
  ULONG_PTR got = 0;
  HID_DEVICE_ATTRIBUTES attributes{};
  status = SendInternalControl(fdo, IOCTL_HID_GET_DEVICE_ATTRIBUTES, nullptr, 0, &attributes, sizeof attributes, &got);
  if (!NT_SUCCESS(status)) return status;
  status = platform::hid::ParseReportDescriptor(descriptor.data(), descriptor.size(), &fdo->description);
  if (!NT_SUCCESS(status)) return status;
  fdo->attributes = attributes;
  fdo->stackDeviceId = QueryStackDeviceId(fdo);
  fdo->usesReportIds = fdo->description.reportIds.front().reportId != 0;
  USHORT largest = 0;
  for (const auto& id : fdo->description.reportIds) largest = std::max(largest, id.reportLength[HidP_Input]);
  // A device without report IDs sends its reports without the ID byte.
  fdo->largestInput = fdo->usesReportIds || largest == 0 ? largest : static_cast<USHORT>(largest - 1);
  // Devices that need it are woken for input; the others answer that they do not know the request.
  SendInternalControl(fdo, IOCTL_HID_ACTIVATE_DEVICE, nullptr, 0, nullptr, 0, &got);
  for (size_t i = 0; i < fdo->description.collections.size(); ++i) {
    PDEVICE_OBJECT pdo = CreateCollectionDevice(fdo, i);
    if (pdo == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    fdo->collections.push_back(pdo);
  }
  fdo->learned = true;
  return STATUS_SUCCESS;
}

// ---- Ping-pong reads ------------------------------------------------------------------------

NTSTATUS NTAPI ReadDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* read = static_cast<PingPongRead*>(context);
  if (NT_SUCCESS(irp->IoStatus.Status) && irp->IoStatus.Information != 0) {
    ULONG length = static_cast<ULONG>(std::min<ULONG_PTR>(irp->IoStatus.Information, read->buffer.size()));
    DeliverInputReport(read->fdo, read->buffer.data(), length);
  }
  KeSetEvent(&read->done, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID NTAPI ReadLoop(PVOID context) {
  auto* read = static_cast<PingPongRead*>(context);
  FdoState* fdo = read->fdo;
  while (InterlockedCompareExchange(&fdo->stopping, 0, 0) == 0) {
    IoReuseIrp(read->irp, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(read->irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_HID_READ_REPORT;
    next->Parameters.DeviceIoControl.OutputBufferLength = static_cast<ULONG>(read->buffer.size());
    read->irp->UserBuffer = read->buffer.data();
    IoSetCompletionRoutine(read->irp, ReadDone, read, TRUE, TRUE, TRUE);
    KeClearEvent(&read->done);
    IoCallDriver(fdo->self, read->irp);
    KeWaitForSingleObject(&read->done, Executive, KernelMode, FALSE, nullptr);
    // A device that refuses reads is not asked again until it is started again.
    if (!NT_SUCCESS(read->irp->IoStatus.Status)) break;
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

void StartReads(FdoState* fdo) {
  if (fdo->readsRunning || fdo->largestInput == 0) return;
  InterlockedExchange(&fdo->stopping, 0);
  for (PingPongRead& read : fdo->reads) {
    read.fdo = fdo;
    read.buffer.assign(fdo->largestInput, 0);
    read.irp = IoAllocateIrp(fdo->self->StackSize, FALSE);
    KeInitializeEvent(&read.done, NotificationEvent, FALSE);
    HANDLE handle = nullptr;
    if (read.irp != nullptr &&
        NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, ReadLoop, &read))) {
      ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &read.thread, nullptr);
      ZwClose(handle);
    }
  }
  fdo->readsRunning = true;
}

void StopReads(FdoState* fdo) {
  if (!fdo->readsRunning) return;
  InterlockedExchange(&fdo->stopping, 1);
  for (PingPongRead& read : fdo->reads) {
    if (read.thread == nullptr) continue;
    // The read may be between two submissions: cancel until the thread has ended.
    LARGE_INTEGER step;
    step.QuadPart = -10 * 1000;  // 1 ms
    while (KeWaitForSingleObject(read.thread, Executive, KernelMode, FALSE, &step) == STATUS_TIMEOUT)
      IoCancelIrp(read.irp);
    ObfDereferenceObject(read.thread);
    read.thread = nullptr;
  }
  for (PingPongRead& read : fdo->reads) {
    if (read.irp != nullptr) IoFreeIrp(read.irp);
    read.irp = nullptr;
  }
  fdo->readsRunning = false;
}

// ---- Plug and Play --------------------------------------------------------------------------

NTSTATUS ReportCollections(FdoState* fdo, PIRP irp) {
  if (!fdo->learned) {
    NTSTATUS status = Learn(fdo);
    if (!NT_SUCCESS(status)) return CompleteWith(irp, status);
  }
  StartReads(fdo);
  size_t count = fdo->collections.size();
  auto* relations = static_cast<PDEVICE_RELATIONS>(
      ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS) + count * sizeof(PDEVICE_OBJECT), kRelationsTag));
  if (relations == nullptr) return CompleteWith(irp, STATUS_INSUFFICIENT_RESOURCES);
  relations->Count = 0;
  for (PDEVICE_OBJECT pdo : fdo->collections) {
    ObfReferenceObject(pdo);
    relations->Objects[relations->Count++] = pdo;
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
  return CallMinidriver(fdo, fdo->self, irp);
}

NTSTATUS RemoveFdo(FdoState* fdo, PIRP irp) {
  StopReads(fdo);
  PDEVICE_OBJECT self = fdo->self;
  PDEVICE_OBJECT lower = static_cast<ExtensionHead*>(self->DeviceExtension)->hid.NextDeviceObject;
  NTSTATUS status = CallMinidriver(fdo, self, irp);
  // The children were removed before their bus; their devices go with it.
  for (PDEVICE_OBJECT pdo : fdo->collections) DeleteCollectionDevice(pdo);
  fdo->collections.clear();
  IoDetachDevice(lower);
  auto* head = static_cast<ExtensionHead*>(self->DeviceExtension);
  head->marker = 0;
  head->state = nullptr;
  delete fdo;
  IoDeleteDevice(self);
  return status;
}

NTSTATUS FdoPnp(FdoState* fdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      if (stack->Parameters.QueryDeviceRelations.Type == BusRelations) return ReportCollections(fdo, irp);
      break;
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL: StopReads(fdo); break;
    case IRP_MN_REMOVE_DEVICE: return RemoveFdo(fdo, irp);
    default: break;
  }
  return CallMinidriver(fdo, fdo->self, irp);
}

}  // namespace

NTSTATUS SendInternalControl(FdoState* fdo, ULONG code, PVOID type3Input, ULONG inputLength, PVOID userBuffer,
                             ULONG outputLength, ULONG_PTR* information) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, fdo->self, type3Input, inputLength, userBuffer, outputLength, TRUE,
                                           &event, &iosb);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = IoCallDriver(fdo->self, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    status = iosb.Status;
  }
  *information = iosb.Information;
  return status;
}

NTSTATUS FdoDispatch(FdoState* fdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_PNP: return FdoPnp(fdo, irp);
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
    case IRP_MJ_DEVICE_CONTROL:
      // The functional device is nobody's to open; its collections are.
      return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
    default: return CallMinidriver(fdo, fdo->self, irp);
  }
}

}  // namespace platform::hidclass
