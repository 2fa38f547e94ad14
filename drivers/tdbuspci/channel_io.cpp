#include "channel_io.h"

#include <algorithm>
#include <cstring>

#include "channel_name.h"
#include "io_count.h"
#include "link_descriptors.h"

namespace {

constexpr ULONG kBounceSize = kBulkChunk + 4;
constexpr ULONG kInterruptInBounceSize = kInterruptChunk + 4;

// The endpoints of data channels 1 to 4: writes feed IN endpoints, reads drain OUT endpoints.
constexpr UCHAR kWriteEndpoint[] = {0x82, 0x81, 0x84, 0x83};
constexpr UCHAR kReadEndpoint[] = {0x01, 0x02, 0x03, 0x04};

VOID NTAPI ChunkCompletion(PVOID library, PDEVICE_OBJECT device, PUDEV_TRANSFER transfer);
VOID RunNextChunk(PPCI_CHANNEL_RECORD record);
VOID NTAPI NextChunkDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

ULONG LibraryIndexOf(UCHAR address) {
  for (ULONG c = 0; c < kLinkEndpointCount; ++c)
    if (kEndpointOrder[c] == address) return c + 1;
  return 0;
}

// The flow is done with its request. Lock not held.
VOID FinishRequest(PPCI_CHANNEL_RECORD record, NTSTATUS status) {
  KIRQL irql;
  KeAcquireSpinLock(&record->Lock, &irql);
  PIRP irp = record->Request;
  record->ChunkInFlight = FALSE;
  if (irp == nullptr) {
    KeReleaseSpinLock(&record->Lock, irql);
    return;
  }
  bool mine = IoSetCancelRoutine(irp, nullptr) != nullptr || record->CancelRoutineRan;
  if (!mine) {
    // A cancel has taken the cancel routine and will find the request here, no longer busy.
    record->FinalStatus = status;
    record->Busy = FALSE;
    KeReleaseSpinLock(&record->Lock, irql);
    return;
  }
  ULONG moved = record->Moved;
  record->Request = nullptr;
  record->Busy = FALSE;
  KeReleaseSpinLock(&record->Lock, irql);
  CompleteRequest(irp, status, moved);
  IoDecrement(record->Device);
}

VOID NTAPI CancelRoutine(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto* record = static_cast<PPCI_CHANNEL_RECORD>(irp->Tail.Overlay.DriverContext[0]);
  KIRQL irql;
  KeAcquireSpinLock(&record->Lock, &irql);
  if (record->Request != irp) {
    KeReleaseSpinLock(&record->Lock, irql);
    return;
  }
  record->CancelRoutineRan = TRUE;
  if (!record->Busy) {
    // The flow finished it and left it to this routine.
    NTSTATUS status = record->FinalStatus;
    ULONG moved = record->Moved;
    record->Request = nullptr;
    KeReleaseSpinLock(&record->Lock, irql);
    CompleteRequest(irp, status, moved);
    IoDecrement(record->Device);
    return;
  }
  record->CancelPending = TRUE;
  bool running = record->ChunkInFlight;
  KeReleaseSpinLock(&record->Lock, irql);
  // The library ends the chunk (at once or when its owner lets go) and the completion ends the
  // request; a chunk still being started is stopped by its starter, which sees CancelPending.
  if (running) UDev_EpCancel(record->Device->LibraryExtension, record->LibraryIndex, STATUS_CANCELLED);
}

// Hands the next chunk to the library, or ends the request when nothing is left or it was
// cancelled. The flow owns the request (Busy); lock not held.
VOID RunNextChunk(PPCI_CHANNEL_RECORD record) {
  KIRQL irql;
  KeAcquireSpinLock(&record->Lock, &irql);
  if (record->CancelPending || record->Remaining == 0) {
    NTSTATUS status = record->Remaining == 0 ? STATUS_SUCCESS : STATUS_CANCELLED;
    KeReleaseSpinLock(&record->Lock, irql);
    FinishRequest(record, status);
    return;
  }
  ULONG limit = record->IsInterrupt ? kInterruptChunk : kBulkChunk;
  ULONG chunk = std::min(record->Remaining, limit);
  ULONG offset = record->Total - record->Remaining;
  record->ChunkLength = chunk;
  record->ChunkInFlight = TRUE;
  ULONG serial = ++record->ChunkSerial;
  KeReleaseSpinLock(&record->Lock, irql);

  // A read's bounce buffer is not cleared first: only the bytes the library reports as arrived
  // are copied to the caller.
  if (record->DeviceToHost) std::memcpy(record->Bounce, record->SystemAddress + offset, chunk);
  record->Transfer.Buffer = record->Bounce;
  record->Transfer.Length = chunk;
  PVOID library = record->Device->LibraryExtension;
  NTSTATUS status = UDev_EpTransfer(library, &record->Transfer);

  KeAcquireSpinLock(&record->Lock, &irql);
  // Still this chunk in flight: the library has not called the completion for it.
  bool ours = record->ChunkInFlight && record->ChunkSerial == serial;
  bool cancel = ours && record->CancelPending;
  KeReleaseSpinLock(&record->Lock, irql);
  if (status == STATUS_PENDING) {
    if (cancel) UDev_EpCancel(library, record->LibraryIndex, STATUS_CANCELLED);
    return;
  }
  // Refused (no completion runs), or finished inside the call (the completion went on already).
  if (ours) FinishRequest(record, status);
}

VOID NTAPI ChunkCompletion(PVOID, PDEVICE_OBJECT, PUDEV_TRANSFER transfer) {
  auto* record = static_cast<PPCI_CHANNEL_RECORD>(transfer->Context);
  NTSTATUS status = transfer->Status;
  KIRQL irql;
  KeAcquireSpinLock(&record->Lock, &irql);
  bool active = record->Request != nullptr && record->ChunkInFlight;
  record->ChunkInFlight = FALSE;
  KeReleaseSpinLock(&record->Lock, irql);
  if (!active) return;
  if (status != STATUS_SUCCESS && status != STATUS_BUFFER_TOO_SMALL) {
    FinishRequest(record, STATUS_CANCELLED);
    return;
  }
  // The flow owns the request: its buffer stays valid while the bytes are copied.
  ULONG moved = record->ChunkLength;
  if (!record->DeviceToHost) {
    moved = std::min(transfer->Actual, record->ChunkLength);
    std::memcpy(record->SystemAddress + (record->Total - record->Remaining), record->Bounce, moved);
  }
  KeAcquireSpinLock(&record->Lock, &irql);
  record->Remaining -= moved;
  record->Moved += moved;
  KeReleaseSpinLock(&record->Lock, irql);
  // A read that came short ends with what arrived: the host's transfer ended there.
  if (moved < record->ChunkLength)
    FinishRequest(record, STATUS_SUCCESS);
  else
    KeInsertQueueDpc(&record->NextChunkDpc, nullptr, nullptr);
}

// The next chunk starts from here rather than from inside the library's completion, so that a
// chunk that ends within UDev_EpTransfer never nests the start of the one after it.
VOID NTAPI NextChunkDpc(PKDPC, PVOID context, PVOID, PVOID) { RunNextChunk(static_cast<PPCI_CHANNEL_RECORD>(context)); }

// A write needs the started device. A read is refused only once the device is removed, and while
// a removal waits for the device to fall idle: a read waits for the host as long as it takes, so
// one taken then would hold the removal for ever. In the other states the library answers it (an
// endpoint the host has not configured refuses the chunk).
bool RefusedInState(ULONG state, bool write) {
  if (write) return state != PciStarted;
  return state == PciRemoved || state == PciRemovalQueried;
}

NTSTATUS DispatchTransfer(PDEVICE_OBJECT device, PIRP irp, bool write) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  IoIncrement(extension);
  auto refuse = [&](NTSTATUS status) {
    CompleteRequest(irp, status, 0);
    IoDecrement(extension);
    return status;
  };
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG channel = stack->FileObject != nullptr
                      ? static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(stack->FileObject->FsContext))
                      : 0;
  if (RefusedInState(extension->DeviceState, write)) return refuse(STATUS_NO_SUCH_DEVICE);
  if (channel < kFirstDataChannel || channel > kLastDataChannel || (channel == 1 && extension->LinkMode == 1))
    return refuse(STATUS_INVALID_HANDLE);
  PMDL mdl = irp->MdlAddress;
  if (mdl == nullptr) return refuse(STATUS_UNSUCCESSFUL);
  ULONG length = MmGetMdlByteCount(mdl);
  auto* system = length == 0 ? nullptr : static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  if (system == nullptr) return refuse(STATUS_INSUFFICIENT_RESOURCES);

  UCHAR address = write ? kWriteEndpoint[channel - 1] : kReadEndpoint[channel - 1];
  PPCI_CHANNEL_RECORD record = ChannelRecordOf(extension, address);
  KIRQL irql;
  KeAcquireSpinLock(&record->Lock, &irql);
  if (record->Request != nullptr) {
    KeReleaseSpinLock(&record->Lock, irql);
    return refuse(STATUS_DEVICE_BUSY);
  }
  record->Moved = 0;
  record->Total = record->Remaining = length;
  record->SystemAddress = system;
  record->RequestMdl = mdl;
  record->CancelPending = FALSE;
  record->CancelRoutineRan = FALSE;
  record->FinalStatus = STATUS_CANCELLED;
  irp->Tail.Overlay.DriverContext[0] = record;
  IoSetCancelRoutine(irp, CancelRoutine);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    KeReleaseSpinLock(&record->Lock, irql);
    return refuse(STATUS_CANCELLED);
  }
  // Cancelled with the routine already taken: it finds the request busy and marks it.
  record->Request = irp;
  record->Busy = TRUE;
  IoMarkIrpPending(irp);
  KeReleaseSpinLock(&record->Lock, irql);
  RunNextChunk(record);
  return STATUS_PENDING;
}

VOID PrepareRecord(PDEVICE_EXTENSION extension, PPCI_CHANNEL_RECORD record, UCHAR address) {
  RtlZeroMemory(record, sizeof *record);
  record->DeviceToHost = (address & 0x80) != 0;
  record->Position = static_cast<UCHAR>((address & 0x0F) - 1);
  record->IsInterrupt = IsInterruptEndpoint(address);
  record->LibraryIndex = static_cast<UCHAR>(LibraryIndexOf(address));
  record->Device = extension;
  KeInitializeSpinLock(&record->Lock);
  KeInitializeDpc(&record->NextChunkDpc, NextChunkDpc, record);
  // Before the host configures the device the index names no endpoint, and the library refuses.
  record->Transfer.Context = record;
  record->Transfer.EndpointIndex = record->LibraryIndex;
  record->Transfer.Completion = ChunkCompletion;
  // No flags: the library moves bulk chunks by DMA, and picks PIO by itself where DMA does not
  // serve (interrupt endpoints, created without DMA; empty pieces).
  record->Transfer.Flags = 0;
}

bool AllocateBounce(PPCI_CHANNEL_RECORD record, UCHAR address) {
  ULONG size = address == 0x81 || address == 0x83 ? kInterruptInBounceSize : kBounceSize;
  record->BounceRaw = ExAllocatePoolWithTag(NonPagedPool, size, record->DeviceToHost ? kBounceInTag : kBounceOutTag);
  if (record->BounceRaw == nullptr) return false;
  auto raw = reinterpret_cast<ULONG_PTR>(record->BounceRaw);
  record->Bounce = reinterpret_cast<PUCHAR>((raw + 3) & ~static_cast<ULONG_PTR>(3));
  return true;
}

}  // namespace

PPCI_CHANNEL_RECORD ChannelRecordOf(PDEVICE_EXTENSION extension, UCHAR address) {
  ULONG position = (address & 0x0F) - 1;
  return (address & 0x80) ? &extension->InChannels[position] : &extension->OutChannels[position];
}

NTSTATUS PrepareChannelRecords(PDEVICE_EXTENSION extension) {
  bool allocated = true;
  for (UCHAR n = 1; n <= kChannelRecords; ++n) {
    for (UCHAR address : {static_cast<UCHAR>(0x80 | n), n}) {
      PPCI_CHANNEL_RECORD record = ChannelRecordOf(extension, address);
      PrepareRecord(extension, record, address);
      allocated = allocated && AllocateBounce(record, address);
    }
  }
  if (allocated) return STATUS_SUCCESS;
  FreeChannelRecords(extension);
  return STATUS_INSUFFICIENT_RESOURCES;
}

VOID FreeChannelRecords(PDEVICE_EXTENSION extension) {
  for (ULONG k = 0; k < kChannelRecords; ++k) {
    for (PPCI_CHANNEL_RECORD record : {&extension->InChannels[k], &extension->OutChannels[k]}) {
      if (record->BounceRaw != nullptr)
        ExFreePoolWithTag(record->BounceRaw, record->DeviceToHost ? kBounceInTag : kBounceOutTag);
      record->BounceRaw = nullptr;
      record->Bounce = nullptr;
    }
  }
}

VOID CancelChannelRequests(PDEVICE_EXTENSION extension) {
  for (ULONG k = 0; k < kChannelRecords; ++k) {
    for (PPCI_CHANNEL_RECORD record : {&extension->InChannels[k], &extension->OutChannels[k]}) {
      KIRQL irql;
      KeAcquireSpinLock(&record->Lock, &irql);
      bool running = record->Request != nullptr && record->Busy && record->ChunkInFlight;
      if (record->Request != nullptr && record->Busy) record->CancelPending = TRUE;
      KeReleaseSpinLock(&record->Lock, irql);
      if (running) UDev_EpCancel(extension->LibraryExtension, record->LibraryIndex, STATUS_CANCELLED);
    }
  }
}

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  IoIncrement(extension);
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  NTSTATUS status = STATUS_SUCCESS;
  if (file != nullptr) file->FsContext = nullptr;
  if (extension->DeviceState == PciRemoved) {
    status = STATUS_NO_SUCH_DEVICE;
  } else if (file != nullptr && file->FileName.Length != 0) {
    file->FsContext = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(HandleChannelOf(&file->FileName)));
  }
  CompleteRequest(irp, status, 0);
  IoDecrement(extension);
  return status;
}

NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  IoIncrement(extension);
  CompleteRequest(irp, STATUS_SUCCESS, 0);
  IoDecrement(extension);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI DispatchRead(PDEVICE_OBJECT device, PIRP irp) { return DispatchTransfer(device, irp, false); }

NTSTATUS NTAPI DispatchWrite(PDEVICE_OBJECT device, PIRP irp) { return DispatchTransfer(device, irp, true); }
