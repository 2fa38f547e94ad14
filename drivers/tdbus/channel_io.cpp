#include "channel_io.h"

#include "channel_map.h"
#include "device_work.h"
#include "io_count.h"
#include "link_interface.h"
#include "usb_transfer.h"

namespace {

constexpr ULONG kLinkModeFrameSender = 1;

// One read or write request in flight.
struct TRANSFER_CONTEXT {
  PURB Urb;
  ULONG Total;
  ULONG Transferred;
  PUCHAR StartVa;
  USBD_PIPE_HANDLE PipeHandle;
  PDEVICE_EXTENSION DeviceExtension;
  PMDL PartialMdl;
  ULONG EndpointIndex;
  BOOLEAN Read;
  PIRP Irp;
  LIST_ENTRY ActiveLink;  // in ActiveReads while a read is in flight
  // The request's own reference and one per canceller that holds the IRP: the last one to let
  // go completes it.
  LONG References;
};

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The work item's argument: the endpoint index, and whether the write found its pipe halted.
constexpr ULONG_PTR kPipeHalted = 0x100;

VOID RecoverWritePipeWork(PDEVICE_EXTENSION extension, ULONG_PTR argument) {
  RecoverWritePipe(extension, static_cast<ULONG>(argument & ~kPipeHalted), (argument & kPipeHalted) != 0);
}

NTSTATUS NTAPI TransferCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context);

// Fills the URB and the partial MDL for the next piece and sends the request down.
VOID SubmitNextPiece(TRANSFER_CONTEXT* transfer) {
  PDEVICE_EXTENSION extension = transfer->DeviceExtension;
  PIRP irp = transfer->Irp;
  ULONG piece = transfer->Total - transfer->Transferred;
  if (piece > extension->MaxTransferSize) piece = extension->MaxTransferSize;
  MmPrepareMdlForReuse(transfer->PartialMdl);
  IoBuildPartialMdl(irp->MdlAddress, transfer->PartialMdl, transfer->StartVa + transfer->Transferred, piece);
  PURB urb = transfer->Urb;
  RtlZeroMemory(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  urb->UrbHeader.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
  urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  urb->UrbBulkOrInterruptTransfer.PipeHandle = transfer->PipeHandle;
  urb->UrbBulkOrInterruptTransfer.TransferFlags =
      transfer->Read ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_SHORT_TRANSFER_OK;
  urb->UrbBulkOrInterruptTransfer.TransferBufferLength = piece;
  urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = transfer->PartialMdl;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->MinorFunction = 0;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  IoSetCompletionRoutine(irp, TransferCompletion, transfer, TRUE, TRUE, TRUE);
  IoCallDriver(extension->TopOfStackDeviceObject, irp);
}

VOID FreeTransfer(TRANSFER_CONTEXT* transfer) {
  if (transfer->Urb != nullptr) ExFreePoolWithTag(transfer->Urb, kBusTag);
  if (transfer->PartialMdl != nullptr) {
    MmPrepareMdlForReuse(transfer->PartialMdl);
    IoFreeMdl(transfer->PartialMdl);
  }
  ExFreePoolWithTag(transfer, kBusTag);
}

VOID RecordFailure(TRANSFER_CONTEXT* transfer) {
  PDEVICE_EXTENSION extension = transfer->DeviceExtension;
  RecordChannelFailure(extension, EndpointErrorBit(transfer->EndpointIndex) |
                                      (transfer->Read ? kReadFailedBit : kWriteFailedBit));
  if (transfer->Read || GetDeviceState(extension) != Working) return;
  // One work item, so that the reset is done before the endpoint restarts.
  bool halted = USBD_HALTED(transfer->Urb->UrbHeader.Status);
  QueueDeviceWork(extension, RecoverWritePipeWork, transfer->EndpointIndex | (halted ? kPipeHalted : 0));
}

VOID ForgetActiveRead(TRANSFER_CONTEXT* transfer) {
  if (!transfer->Read) return;
  PDEVICE_EXTENSION extension = transfer->DeviceExtension;
  KIRQL irql;
  KeAcquireSpinLock(&extension->ActiveReadsLock, &irql);
  RemoveEntryList(&transfer->ActiveLink);
  KeReleaseSpinLock(&extension->ActiveReadsLock, irql);
}

NTSTATUS NTAPI TransferCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* transfer = static_cast<TRANSFER_CONTEXT*>(context);
  PDEVICE_EXTENSION extension = transfer->DeviceExtension;
  if (NT_SUCCESS(irp->IoStatus.Status)) {
    transfer->Transferred += transfer->Urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    if (transfer->Transferred < transfer->Total) {
      SubmitNextPiece(transfer);
      return STATUS_MORE_PROCESSING_REQUIRED;
    }
  } else {
    RecordFailure(transfer);
  }
  irp->IoStatus.Information = transfer->Transferred;
  ForgetActiveRead(transfer);
  // A canceller that still holds the request completes it when it lets go.
  bool last = InterlockedDecrement(&transfer->References) == 0;
  if (last) FreeTransfer(transfer);
  IoDecrement(extension);
  return last ? STATUS_SUCCESS : STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS StartTransfer(PDEVICE_OBJECT device, PIRP irp, bool read) {
  PDEVICE_EXTENSION extension = BusExtension(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (!CanAcceptIoRequests(extension)) return CompleteRequest(irp, STATUS_INVALID_DEVICE_STATE, 0);
  ULONG channel = stack->FileObject != nullptr ? static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(stack->FileObject->FsContext)) : 0;
  if (channel < kFirstDataChannel || channel > kLastDataChannel ||
      (channel == kFirstDataChannel && extension->LinkMode == kLinkModeFrameSender)) {
    IoDecrement(extension);
    return CompleteRequest(irp, STATUS_INVALID_HANDLE, 0);
  }
  ULONG length = read ? stack->Parameters.Read.Length : stack->Parameters.Write.Length;
  if (irp->MdlAddress == nullptr || length == 0) {
    IoDecrement(extension);
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
  }
  CHANNEL_PIPE pipe = ChannelPipe(channel, read);
  if (extension->Pipes[pipe.slot] == nullptr) {
    IoDecrement(extension);
    return CompleteRequest(irp, STATUS_INVALID_HANDLE, 0);
  }
  auto* transfer = static_cast<TRANSFER_CONTEXT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TRANSFER_CONTEXT), kBusTag));
  if (transfer != nullptr) {
    RtlZeroMemory(transfer, sizeof(TRANSFER_CONTEXT));
    transfer->StartVa = static_cast<PUCHAR>(MmGetMdlVirtualAddress(irp->MdlAddress));
    transfer->Urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), kBusTag));
    transfer->PartialMdl = IoAllocateMdl(transfer->StartVa, length, FALSE, FALSE, nullptr);
  }
  if (transfer == nullptr || transfer->Urb == nullptr || transfer->PartialMdl == nullptr) {
    if (transfer != nullptr) FreeTransfer(transfer);
    IoDecrement(extension);
    return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  transfer->Total = length;
  transfer->PipeHandle = extension->Pipes[pipe.slot];
  transfer->DeviceExtension = extension;
  transfer->EndpointIndex = pipe.endpointIndex;
  transfer->Read = read;
  transfer->Irp = irp;
  transfer->References = 1;
  InitializeListHead(&transfer->ActiveLink);
  if (read) {
    KIRQL irql;
    KeAcquireSpinLock(&extension->ActiveReadsLock, &irql);
    InsertTailList(&extension->ActiveReads, &transfer->ActiveLink);
    KeReleaseSpinLock(&extension->ActiveReadsLock, irql);
  }
  IoMarkIrpPending(irp);
  SubmitNextPiece(transfer);
  return STATUS_PENDING;
}

}  // namespace

NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = BusExtension(device);
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file != nullptr) file->FsContext = nullptr;
  if (!CanAcceptIoRequests(extension)) return CompleteRequest(irp, STATUS_INVALID_DEVICE_STATE, 0);
  if (file != nullptr && file->FileName.Length != 0)
    file->FsContext = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(HandleChannelOf(&file->FileName)));
  InterlockedIncrement(&extension->OpenCount);
  IoDecrement(extension);
  return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  InterlockedDecrement(&BusExtension(device)->OpenCount);
  return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI DispatchRead(PDEVICE_OBJECT device, PIRP irp) { return StartTransfer(device, irp, true); }

NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT device, PIRP irp) { return StartTransfer(device, irp, false); }

VOID CancelActiveReads(PDEVICE_EXTENSION extension) {
  // Each read is held by a reference taken under the list lock, so that its IRP stays until the
  // cancel below is done even when it completes meanwhile; the cancel runs without the lock, as
  // the read's completion takes it.
  constexpr ULONG kBatch = 16;
  for (;;) {
    TRANSFER_CONTEXT* held[kBatch];
    ULONG count = 0;
    KIRQL irql;
    KeAcquireSpinLock(&extension->ActiveReadsLock, &irql);
    for (PLIST_ENTRY entry = extension->ActiveReads.Flink; entry != &extension->ActiveReads && count < kBatch;
         entry = entry->Flink) {
      auto* transfer = CONTAINING_RECORD(entry, TRANSFER_CONTEXT, ActiveLink);
      if (transfer->Irp->Cancel) continue;
      InterlockedIncrement(&transfer->References);
      held[count++] = transfer;
    }
    KeReleaseSpinLock(&extension->ActiveReadsLock, irql);
    if (count == 0) return;
    for (ULONG i = 0; i < count; ++i) {
      PIRP irp = held[i]->Irp;
      IoCancelIrp(irp);
      if (InterlockedDecrement(&held[i]->References) == 0) {
        FreeTransfer(held[i]);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
      }
    }
  }
}
