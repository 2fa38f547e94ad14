#include "transfer.h"

#include "chip_registers.h"
#include "dma_engine.h"
#include "endpoint.h"
#include "first_read_workaround.h"
#include "pio_engine.h"

namespace {

constexpr LONGLONG kDefaultCancelWait = -20000000;  // 2 s

// Takes the record when nobody works on it.
bool TryOwn(PUDEV_ENDPOINT ep) { return InterlockedCompareExchange(&ep->Busy, 1, 0) == 0; }

VOID Complete(PUDEV_ENDPOINT ep);

// The owner lets go; a cancel that arrived meanwhile is finished here.
VOID Release(PUDEV_ENDPOINT ep) {
  if (InterlockedDecrement(&ep->Busy) > UDEV_BUSY_CANCEL_LIMIT) Complete(ep);
}

// The owner is done with its step: a transfer that ended is completed, else the record is let go.
VOID FinishStep(PUDEV_ENDPOINT ep) {
  if (ep->Status != STATUS_PENDING)
    Complete(ep);
  else
    Release(ep);
}

bool TransferPending(PUDEV_ENDPOINT ep) { return ep->Transfer != nullptr && !ep->Completing && ep->Status == STATUS_PENDING; }

// Completion step for a record that is not endpoint 0 while the device has no configuration: the
// endpoint direction (or the whole endpoint) is taken off the bus.
VOID RetireUnconfiguredEndpoint(PUDEV_ENDPOINT ep) {
  PUDEV_LIBRARY lib = ep->Library;
  if (lib->Registers == nullptr || ep->PhysicalIndex == 0 || lib->ActiveConfiguration != nullptr) return;
  if (WorkaroundState(lib) == UDEV_WORKAROUND_WAITING) return;
  ULONG config = ReadBlock(ep->Registers, UDEV_EP_CONFIG);
  if (lib->LegacyMode) {
    WriteBlock(ep->Registers, UDEV_EP_CONFIG, config & ~(1u << 10));
    return;
  }
  ULONG mine = ep->IsIn ? (1u << 14) : (1u << 10);
  ULONG other = ep->IsIn ? (1u << 10) : (1u << 14);
  if (config & other) {
    WriteBlock(ep->Registers, UDEV_EP_CONFIG, config & ~mine);
    return;
  }
  WriteBlock(ep->Registers, UDEV_EP_CONFIG, 0);
  WriteBlock(ep->Registers, UDEV_EP_IRQ_ENABLE, 0);
  WriteBlock(ep->Registers, UDEV_EP_STATUS, 0x6F);
  WriteBlock(ep->Registers, UDEV_IN_SIDE + UDEV_EP_IRQ_ENABLE, 0);
  WriteBlock(ep->Registers, UDEV_IN_SIDE + UDEV_EP_STATUS, 0x6F);
  if (ep->DmaChannel != nullptr) {
    WriteBlock(ep->DmaChannel->Registers, UDEV_DMA_CONTROL, 0);
    WriteBlock(ep->DmaChannel->Registers, UDEV_DMA_STATUS, 0x0F000000);
  }
}

VOID NTAPI RunPassiveCompletions(PDEVICE_OBJECT DeviceObject, PVOID Context) {
  auto* ep = static_cast<PUDEV_ENDPOINT>(Context);
  do {
    PUDEV_TRANSFER transfer = ep->PassiveTransfer;
    InterlockedExchange(&ep->Busy, 0);
    KeSetEvent(&ep->Done, IO_NO_INCREMENT, FALSE);
    transfer->PassiveCompletion(DeviceObject, transfer);
    IoReleaseRemoveLock(&ep->Library->RemoveLock, transfer);
  } while (InterlockedDecrement(&ep->WorkQueued) > 0);
}

// Runs with the record owned (or with a cancel's mark and nobody else on it).
VOID Complete(PUDEV_ENDPOINT ep) {
  PUDEV_LIBRARY lib = ep->Library;
  KIRQL irql;
  KeAcquireSpinLock(&ep->CompletionLock, &irql);
  PUDEV_TRANSFER transfer = ep->Completing ? nullptr : ep->Transfer;
  if (transfer != nullptr) ep->Completing = TRUE;
  KeReleaseSpinLock(&ep->CompletionLock, irql);
  if (transfer == nullptr) {  // already completed by whoever ended it first
    InterlockedExchange(&ep->Busy, 0);
    return;
  }
  if (lib->Registers != nullptr) WriteBlock(SideRegisters(ep), UDEV_EP_IRQ_ENABLE, 0);
  NTSTATUS result = ep->Status;
  if (result == STATUS_PENDING) {
    if (ep->AbortHook != nullptr) ep->AbortHook(ep);
    result = ep->CancelStatus;
  }
  ep->AbortHook = nullptr;
  ReturnScatterGatherList(ep);
  if (ep->LibraryMdl) IoFreeMdl(ep->Mdl);
  ep->LibraryMdl = FALSE;
  ep->Mdl = nullptr;
  RetireUnconfiguredEndpoint(ep);

  bool passive = transfer->PassiveCompletion != nullptr;
  transfer->Status = result;
  ep->Status = result;
  KeAcquireSpinLock(&ep->CompletionLock, &irql);
  ep->Transfer = nullptr;
  ep->Completing = FALSE;
  KeReleaseSpinLock(&ep->CompletionLock, irql);
  // Done belongs to this transfer: it is set before a callback can start the next one.
  if (passive)
    KeClearEvent(&ep->Done);
  else
    KeSetEvent(&ep->Done, IO_NO_INCREMENT, FALSE);
  InterlockedExchange(&ep->Busy, passive ? 1 : 0);
  if (transfer->Completion != nullptr) transfer->Completion(lib, lib->DeviceObject, transfer);
  if (transfer->Event != nullptr) KeSetEvent(transfer->Event, IO_NO_INCREMENT, FALSE);
  if (!passive) {
    IoReleaseRemoveLock(&lib->RemoveLock, transfer);
    return;
  }
  ep->PassiveTransfer = transfer;
  if (InterlockedIncrement(&ep->WorkQueued) == 1)
    IoQueueWorkItem(ep->WorkItem, RunPassiveCompletions, CriticalWorkQueue, ep);
}

VOID PrepareTransfer(PUDEV_ENDPOINT ep, PUDEV_TRANSFER transfer) {
  ep->Remaining = transfer->Length;
  transfer->Actual = 0;
  ep->Mdl = transfer->Mdl;
  ep->LibraryMdl = FALSE;
  ep->AbortHook = nullptr;
  ep->LastPacketBytes = 0;
  ep->ZlpCount = 0;
  ep->NeedsShortEnd = 0;
  if (ep->Mdl == nullptr && transfer->Length != 0) {
    ep->Mdl = IoAllocateMdl(transfer->Buffer, transfer->Length, FALSE, FALSE, nullptr);
    if (ep->Mdl == nullptr) {
      ep->Status = STATUS_INSUFFICIENT_RESOURCES;
      return;
    }
    MmBuildMdlForNonPagedPool(ep->Mdl);
    ep->LibraryMdl = TRUE;
  }
  ep->VirtualAddress = ep->Mdl != nullptr ? static_cast<PUCHAR>(MmGetMdlVirtualAddress(ep->Mdl)) : nullptr;
  ep->Current = ep->VirtualAddress;
  ep->UsePio = (transfer->Flags & UDEV_TRANSFER_ALWAYS_PIO) || transfer->Length == 0 || !ep->UsesDma ||
               (reinterpret_cast<ULONG_PTR>(ep->VirtualAddress) & 3) != 0;
}

// Steps 3 to 6 of a start, at DISPATCH_LEVEL. A refusal runs no callback.
NTSTATUS StartOnRecord(PUDEV_LIBRARY lib, PUDEV_ENDPOINT ep, PUDEV_TRANSFER transfer, bool* refused) {
  *refused = true;
  if (!TryOwn(ep)) return STATUS_INVALID_PIPE_STATE;
  NTSTATUS refusal = STATUS_SUCCESS;
  if (ep->Status == STATUS_PENDING)
    refusal = STATUS_INVALID_PIPE_STATE;
  else if (lib->DescriptorSet == nullptr)
    refusal = STATUS_INVALID_DEVICE_STATE;
  else if (static_cast<LONG>(transfer->EndpointIndex) > lib->DescriptorSet->EndpointCount)
    refusal = STATUS_INVALID_PIPE_STATE;
  if (!NT_SUCCESS(refusal)) {
    Release(ep);
    return refusal;
  }
  *refused = false;
  ep->Status = STATUS_PENDING;
  ep->Transfer = transfer;
  PrepareTransfer(ep, transfer);
  if (ep->Status == STATUS_PENDING) ep->Start(ep);
  transfer->Status = ep->Status;
  if (ep->Status != STATUS_PENDING) {
    Complete(ep);
    return transfer->Status;
  }
  Release(ep);
  return STATUS_PENDING;
}

}  // namespace

NTSTATUS StartTransfer(PUDEV_LIBRARY lib, PUDEV_TRANSFER transfer) {
  PUDEV_ENDPOINT ep = EndpointOfIndex(lib, transfer->EndpointIndex);
  if (ep == nullptr) return STATUS_PIPE_NOT_AVAILABLE;
  if (lib->Registers == nullptr || ReadChip(lib, UDEV_REG_IRQ_STATUS0) == UDEV_ALL_ONES) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = IoAcquireRemoveLock(&lib->RemoveLock, transfer);
  if (!NT_SUCCESS(status)) return status;
  KIRQL irql;
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  bool refused;
  status = StartOnRecord(lib, ep, transfer, &refused);
  KeLowerIrql(irql);
  if (refused) IoReleaseRemoveLock(&lib->RemoveLock, transfer);
  return status;
}

VOID ServiceEndpoint(PUDEV_ENDPOINT ep) {
  if (ep->DmaChannel != nullptr) NoteDmaTrouble(ep);
  if (!TryOwn(ep)) return;  // the owner carries on
  // A transfer that ended (a concurrent cancel, or its own last step) is never continued.
  if (!TransferPending(ep) || ep->Continue == nullptr) return Release(ep);
  ep->Continue(ep);
  FinishStep(ep);
}

VOID ServiceEndpointZeroStatusStage(PUDEV_LIBRARY lib) {
  PUDEV_ENDPOINT ep = &lib->Endpoints[0];
  if (!TryOwn(ep)) return;
  if (!TransferPending(ep)) {
    EndEndpointZeroStatusPhase(ep);
    return Release(ep);
  }
  RunEndpointZeroStatusStage(ep);
  FinishStep(ep);
}

BOOLEAN CancelEndpointTransfer(PUDEV_ENDPOINT ep, NTSTATUS status) {
  KIRQL irql;
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  KeAcquireSpinLockAtDpcLevel(&ep->CompletionLock);
  bool pending = TransferPending(ep);
  LONG previous = 0;
  if (pending) {
    ep->CancelStatus = status;
    previous = InterlockedExchange(&ep->Busy, UDEV_BUSY_CANCEL_MARK);
  }
  KeReleaseSpinLockFromDpcLevel(&ep->CompletionLock);
  if (!pending)
    RetireUnconfiguredEndpoint(ep);
  else if (previous == 0)
    Complete(ep);
  KeLowerIrql(irql);
  return pending;
}

NTSTATUS CancelEndpointTransferAndWait(PUDEV_ENDPOINT ep, NTSTATUS status, PLARGE_INTEGER timeout) {
  KeClearEvent(&ep->Done);
  if (!CancelEndpointTransfer(ep, status)) return STATUS_UNSUCCESSFUL;
  LARGE_INTEGER wait;
  wait.QuadPart = kDefaultCancelWait;
  NTSTATUS waited = KeWaitForSingleObject(&ep->Done, Executive, KernelMode, FALSE, timeout != nullptr ? timeout : &wait);
  return waited == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_DRIVER_CANCEL_TIMEOUT;
}

VOID WaitForEndpointTransfers(PUDEV_LIBRARY lib) {
  LARGE_INTEGER wait;
  wait.QuadPart = kDefaultCancelWait;
  for (ULONG i = 0; i < UDEV_ENDPOINT_RECORDS; ++i) {
    PUDEV_ENDPOINT ep = &lib->Endpoints[i];
    if (ep->WorkItem == nullptr) continue;
    if (ep->Transfer != nullptr) CancelEndpointTransferAndWait(ep, STATUS_PORT_DISCONNECTED, nullptr);
    if (ep->WorkQueued != 0) KeWaitForSingleObject(&ep->Done, Executive, KernelMode, FALSE, &wait);
  }
}

extern "C" {

NTSTATUS UDev_EpTransfer(PVOID LibraryExtension, PUDEV_TRANSFER Transfer) {
  return StartTransfer(LibraryOf(LibraryExtension), Transfer);
}

NTSTATUS UDev_EpTransferStatus(PVOID LibraryExtension, ULONG Index) {
  PUDEV_ENDPOINT ep = EndpointOfIndex(LibraryOf(LibraryExtension), Index);
  if (ep == nullptr) return STATUS_PIPE_NOT_AVAILABLE;
  return ep->Busy != 0 ? STATUS_PENDING : ep->Status;
}

BOOLEAN UDev_EpCancel(PVOID LibraryExtension, ULONG Index, NTSTATUS Status) {
  PUDEV_ENDPOINT ep = EndpointOfIndex(LibraryOf(LibraryExtension), Index);
  return ep != nullptr && CancelEndpointTransfer(ep, Status);
}

NTSTATUS UDev_EpCancelAndWait(PVOID LibraryExtension, ULONG Index, NTSTATUS Status, PLARGE_INTEGER Timeout) {
  PUDEV_ENDPOINT ep = EndpointOfIndex(LibraryOf(LibraryExtension), Index);
  if (ep == nullptr) return STATUS_PIPE_NOT_AVAILABLE;
  return CancelEndpointTransferAndWait(ep, Status, Timeout);
}

}  // extern "C"
