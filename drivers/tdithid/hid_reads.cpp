#include "hid_reads.h"

#include "io_requests.h"

namespace {

struct READ_TICKET {
  LIST_ENTRY Links;  // in the local queue
  PIRP Irp;          // null once a delivery or the cancel routine took the read
  TDIT_HID_DEVICE* Device;
  BOOLEAN Local;
};

READ_TICKET*& TicketOf(PIRP irp) { return *reinterpret_cast<READ_TICKET**>(&irp->Tail.Overlay.DriverContext[0]); }

// The read's count goes with it: the device may be gone once it is given up.
VOID CompleteRead(TDIT_HID_DEVICE* device, PIRP irp, NTSTATUS status, ULONG_PTR information) {
  CompleteRequest(irp, status, information);
  LeaveIo(&device->Io);
}

VOID RemoveLocal(READ_TICKET* ticket) {
  KIRQL irql;
  KeAcquireSpinLock(&ticket->Device->LocalLock, &irql);
  RemoveEntryList(&ticket->Links);
  KeReleaseSpinLock(&ticket->Device->LocalLock, irql);
}

VOID NTAPI CancelRead(PDEVICE_OBJECT, PIRP irp) {
  READ_TICKET* ticket = TicketOf(irp);
  TDIT_HID_DEVICE* device = ticket->Device;
  BOOLEAN ours = ticket->Irp == irp;
  ticket->Irp = nullptr;
  BOOLEAN local = ticket->Local;
  if (ours && local) RemoveLocal(ticket);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  // A ticket tditdrv (or the worker) holds comes back through a delivery, which frees it.
  if (ours && local) ExFreePoolWithTag(ticket, TDIT_HID_POOL_TAG);
  if (!ours) return;
  CompleteRead(device, irp, STATUS_CANCELLED, 0);
}

// The read of the ticket, now the caller's to complete; null when it was cancelled.
PIRP TakeRead(READ_TICKET* ticket) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  PIRP irp = ticket->Irp;
  ticket->Irp = nullptr;
  if (irp != nullptr) IoSetCancelRoutine(irp, nullptr);
  IoReleaseCancelSpinLock(irql);
  return irp;
}

VOID QueueLocally(READ_TICKET* ticket) {
  ticket->Local = TRUE;
  KIRQL irql;
  KeAcquireSpinLock(&ticket->Device->LocalLock, &irql);
  InsertTailList(&ticket->Device->LocalReads, &ticket->Links);
  KeReleaseSpinLock(&ticket->Device->LocalLock, irql);
}

// Takes the oldest local ticket; from then on its taker frees it, whatever the cancel routine does.
READ_TICKET* TakeLocal(TDIT_HID_DEVICE* device) {
  KIRQL cancelIrql, irql;
  IoAcquireCancelSpinLock(&cancelIrql);
  KeAcquireSpinLock(&device->LocalLock, &irql);
  READ_TICKET* ticket = nullptr;
  if (!IsListEmpty(&device->LocalReads)) {
    ticket = CONTAINING_RECORD(RemoveHeadList(&device->LocalReads), READ_TICKET, Links);
    InitializeListHead(&ticket->Links);
    ticket->Local = FALSE;
  }
  KeReleaseSpinLock(&device->LocalLock, irql);
  IoReleaseCancelSpinLock(cancelIrql);
  return ticket;
}

// Hands a ticket that stays with this driver to the local queue, unless it was cancelled meanwhile.
VOID KeepLocally(READ_TICKET* ticket) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  BOOLEAN cancelled = ticket->Irp == nullptr;
  if (!cancelled) QueueLocally(ticket);
  IoReleaseCancelSpinLock(irql);
  if (cancelled) ExFreePoolWithTag(ticket, TDIT_HID_POOL_TAG);
}

BOOLEAN SubmitToTditdrv(READ_TICKET* ticket) {
  KIRQL irql;
  KeAcquireSpinLock(&ticket->Device->StateLock, &irql);
  BOOLEAN releasing = TditHid.ReleaseCounter != 0;
  KeReleaseSpinLock(&ticket->Device->StateLock, irql);
  if (releasing || !TditHid.Connected) return FALSE;
  TDIT_READ_DESCRIPTOR read{0, sizeof(TDIT_READ_DESCRIPTOR), ticket};
  const TDIT_CLIENT_INTERFACE& c = TditHid.Connection;
  return NT_SUCCESS(c.TditSubmitRead(c.ChannelHandle, c.Context, &read));
}

NTSTATUS CompleteTicket(READ_TICKET* ticket, const TDIT_ENTRY* entry) {
  TDIT_HID_DEVICE* device = ticket->Device;
  PIRP irp = TakeRead(ticket);
  ExFreePoolWithTag(ticket, TDIT_HID_POOL_TAG);
  if (irp == nullptr) return STATUS_CANCELLED;
  UCHAR report[TDIT_TOUCH_REPORT] = {};
  KIRQL irql;
  KeAcquireSpinLock(&device->StateLock, &irql);
  TDIT_DELIVERY_RESULT result =
      TditComposeDelivery(&device->Input, &TditHid.ReleaseCounter, device->EnableFunctions, entry, report);
  KeReleaseSpinLock(&device->StateLock, irql);
  ULONG length = result.Length != 0 ? result.Length : device->LargestInputReport;
  RtlZeroMemory(irp->UserBuffer, device->LargestInputReport);
  RtlCopyMemory(irp->UserBuffer, report, result.Length);
  CompleteRead(device, irp, STATUS_SUCCESS, length);
  // The entry the read did not carry goes to the next read.
  return result.EntryTaken ? STATUS_SUCCESS : STATUS_RETRY;
}

VOID DeliverLocalReads(TDIT_HID_DEVICE* device) {
  // Only the reads queued now: a read a completion brings back waits for the next wake-up.
  LIST_ENTRY now;
  InitializeListHead(&now);
  while (READ_TICKET* ticket = TakeLocal(device)) InsertTailList(&now, &ticket->Links);
  while (!IsListEmpty(&now)) {
    READ_TICKET* ticket = CONTAINING_RECORD(RemoveHeadList(&now), READ_TICKET, Links);
    CompleteTicket(ticket, nullptr);
  }
}

VOID NTAPI Worker(PVOID context) {
  auto* device = static_cast<TDIT_HID_DEVICE*>(context);
  for (;;) {
    PVOID objects[2] = {&device->WorkerStop, &TditHid.WorkerEvent};
    NTSTATUS status = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
    if (status != STATUS_WAIT_1) break;
    KIRQL irql;
    KeAcquireSpinLock(&device->StateLock, &irql);
    TditForgetKeyPrefixes(&device->Input);
    KeReleaseSpinLock(&device->StateLock, irql);
    DeliverLocalReads(device);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

}  // namespace

NTSTATUS TditHidRead(TDIT_HID_DEVICE* device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS failure = STATUS_SUCCESS;
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < device->LargestInputReport) failure = STATUS_BUFFER_TOO_SMALL;
  else if (device->PnpState != TditHidStarted || device->PowerState != TDIT_HID_D0) failure = STATUS_UNSUCCESSFUL;
  auto* ticket = failure == STATUS_SUCCESS ? static_cast<READ_TICKET*>(ExAllocatePoolWithTag(
                                                 NonPagedPool, sizeof(READ_TICKET), TDIT_HID_POOL_TAG))
                                           : nullptr;
  if (ticket == nullptr) {
    if (failure == STATUS_SUCCESS) failure = STATUS_INSUFFICIENT_RESOURCES;
    CompleteRead(device, irp, failure, 0);
    return failure;
  }
  RtlZeroMemory(ticket, sizeof *ticket);
  InitializeListHead(&ticket->Links);
  ticket->Device = device;
  TicketOf(irp) = ticket;
  IoMarkIrpPending(irp);
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  BOOLEAN cancelled = irp->Cancel;
  if (!cancelled) {
    ticket->Irp = irp;
    IoSetCancelRoutine(irp, CancelRead);
  }
  IoReleaseCancelSpinLock(irql);
  if (cancelled) {
    ExFreePoolWithTag(ticket, TDIT_HID_POOL_TAG);
    CompleteRead(device, irp, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
  }
  if (!SubmitToTditdrv(ticket)) {
    KeepLocally(ticket);
    if (TditHid.ReleaseCounter != 0) KeSetEvent(&TditHid.WorkerEvent, IO_NO_INCREMENT, FALSE);
  }
  return STATUS_PENDING;
}

NTSTATUS NTAPI TditHidDeliver(PTDIT_CHANNEL, PVOID context, PTDIT_DELIVERY_DESCRIPTOR descriptor) {
  if (context != &TditHid || descriptor == nullptr || descriptor->Request == nullptr) return STATUS_INVALID_PARAMETER;
  return CompleteTicket(static_cast<READ_TICKET*>(descriptor->Request), descriptor->Entry);
}

VOID TditHidCancelLocalReads(TDIT_HID_DEVICE* device) {
  while (READ_TICKET* ticket = TakeLocal(device)) {
    PIRP irp = TakeRead(ticket);
    ExFreePoolWithTag(ticket, TDIT_HID_POOL_TAG);
    if (irp == nullptr) continue;
    CompleteRead(device, irp, STATUS_CANCELLED, 0);
  }
}

NTSTATUS TditHidStartWorker(TDIT_HID_DEVICE* device) {
  if (device->Worker != nullptr) return STATUS_SUCCESS;
  KeClearEvent(&device->WorkerStop);
  HANDLE thread = nullptr;
  NTSTATUS status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, Worker, device);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, nullptr, KernelMode,
                                     reinterpret_cast<PVOID*>(&device->Worker), nullptr);
  ZwClose(thread);
  return status;
}

VOID TditHidStopWorker(TDIT_HID_DEVICE* device) {
  if (device->Worker == nullptr) return;
  KeSetEvent(&device->WorkerStop, IO_NO_INCREMENT, FALSE);
  KeWaitForSingleObject(device->Worker, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(device->Worker);
  device->Worker = nullptr;
}
