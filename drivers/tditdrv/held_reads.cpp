#include "held_reads.h"

#include "io_requests.h"

namespace {

constexpr ULONG kHeldTag = TD_POOL_TAG('f', 'l', 't', 'r');
constexpr ULONG kMostOwnReads = 3;

struct READ_CONTEXT;

struct OWN_READ {
  LIST_ENTRY Links;  // the context's own reads
  LIST_ENTRY Landed;  // in the context's landed list while it keeps what no user read took yet
  READ_CONTEXT* Context;
  PIRP Irp;
  PUCHAR Buffer;
  BOOLEAN InFlight;
  BOOLEAN Keeping;
  NTSTATUS Status;
  ULONG Bytes;
};

struct READ_CONTEXT {
  LIST_ENTRY Links;
  PTDIT_HELD_READS Held;
  PFILE_OBJECT File;
  ULONG ReadLength;
  LIST_ENTRY Waiting;  // user reads, by Tail.Overlay.ListEntry
  LIST_ENTRY OwnReads;
  LIST_ENTRY Landed;  // own reads keeping records, oldest first
  ULONG InFlight;
  ULONG WaitingCount;
};

}  // namespace

struct _TDIT_HELD_READS {
  PDEVICE_OBJECT Self;
  PDEVICE_OBJECT Lower;
  PIO_REMOVE_LOCK RemoveLock;
  TDIT_ROUTE_RECORDS Route;
  PVOID Filter;
  KSPIN_LOCK Lock;
  LIST_ENTRY Contexts;
  NTSTATUS Error;    // of a failed own read: every later read fails with it
  BOOLEAN Ended;
  LONG InFlight;     // own reads in the class device, all contexts
  KEVENT Idle;       // set while none is
};

namespace {

NTSTATUS NTAPI OwnReadCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);

PIRP TakeOldestWaiting(READ_CONTEXT* context) {
  while (!IsListEmpty(&context->Waiting)) {
    PLIST_ENTRY link = RemoveHeadList(&context->Waiting);
    --context->WaitingCount;
    PIRP irp = CONTAINING_RECORD(link, IRP, Tail.Overlay.ListEntry);
    InitializeListHead(link);
    // A read whose cancel routine runs already is the cancel routine's to complete.
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) return irp;
  }
  return nullptr;
}

VOID CompleteUserRead(PTDIT_HELD_READS held, PIRP irp, NTSTATUS status, ULONG_PTR information) {
  CompleteRequest(irp, status, information);
  IoReleaseRemoveLock(held->RemoveLock, irp);
}

VOID NTAPI CancelUserRead(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto held = static_cast<PTDIT_HELD_READS>(irp->Tail.Overlay.DriverContext[0]);
  auto context = static_cast<READ_CONTEXT*>(irp->Tail.Overlay.DriverContext[1]);
  KIRQL irql;
  KeAcquireSpinLock(&held->Lock, &irql);
  PLIST_ENTRY link = &irp->Tail.Overlay.ListEntry;
  if (!IsListEmpty(link)) {
    RemoveEntryList(link);
    InitializeListHead(link);
    --context->WaitingCount;
  }
  KeReleaseSpinLock(&held->Lock, irql);
  CompleteUserRead(held, irp, STATUS_CANCELLED, 0);
}

// An own read ready to go (under the lock), or null when none may.
OWN_READ* TakeIdleOwnRead(READ_CONTEXT* context) {
  for (PLIST_ENTRY link = context->OwnReads.Flink; link != &context->OwnReads; link = link->Flink) {
    OWN_READ* own = CONTAINING_RECORD(link, OWN_READ, Links);
    if (!own->InFlight && !own->Keeping) return own;
  }
  return nullptr;
}

// Hands what an own read got to a user read (outside the lock).
VOID GiveToUser(PTDIT_HELD_READS held, PIRP user, NTSTATUS status, const UCHAR* records, ULONG bytes) {
  // The user read is at least the file's read length, which bounds what the class device gave.
  ULONG copied = NT_SUCCESS(status) ? bytes : 0;
  if (copied != 0) RtlCopyMemory(user->AssociatedIrp.SystemBuffer, records, copied);
  CompleteUserRead(held, user, status, copied);
}

OWN_READ* NewOwnRead(READ_CONTEXT* context) {
  PTDIT_HELD_READS held = context->Held;
  auto own = static_cast<OWN_READ*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(OWN_READ), kHeldTag));
  if (own == nullptr) return nullptr;
  RtlZeroMemory(own, sizeof *own);
  own->Context = context;
  own->Irp = IoAllocateIrp(held->Self->StackSize, FALSE);
  own->Buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, context->ReadLength, kHeldTag));
  if (own->Irp == nullptr || own->Buffer == nullptr) {
    if (own->Irp != nullptr) IoFreeIrp(own->Irp);
    if (own->Buffer != nullptr) ExFreePoolWithTag(own->Buffer, kHeldTag);
    ExFreePoolWithTag(own, kHeldTag);
    return nullptr;
  }
  return own;
}

VOID SendOwnRead(OWN_READ* own) {
  READ_CONTEXT* context = own->Context;
  PIRP irp = own->Irp;
  IoReuseIrp(irp, STATUS_SUCCESS);
  irp->AssociatedIrp.SystemBuffer = own->Buffer;
  irp->UserBuffer = own->Buffer;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_READ;
  next->Parameters.Read.Length = context->ReadLength;
  next->FileObject = context->File;
  IoSetCompletionRoutine(irp, OwnReadCompletion, own, TRUE, TRUE, TRUE);
  IoCallDriver(context->Held->Lower, irp);
}

// Marks an own read in flight (under the lock) when the waiting user reads want one more.
OWN_READ* OwnReadToSend(READ_CONTEXT* context, OWN_READ* candidate) {
  PTDIT_HELD_READS held = context->Held;
  if (held->Ended || context->InFlight >= context->WaitingCount || context->InFlight >= kMostOwnReads) return nullptr;
  if (candidate == nullptr) candidate = TakeIdleOwnRead(context);
  if (candidate == nullptr) return nullptr;
  candidate->InFlight = TRUE;
  ++context->InFlight;
  if (held->InFlight++ == 0) KeClearEvent(&held->Idle);
  return candidate;
}

VOID OwnReadLanded(OWN_READ* own) {
  PTDIT_HELD_READS held = own->Context->Held;
  own->InFlight = FALSE;
  --own->Context->InFlight;
  if (--held->InFlight == 0) KeSetEvent(&held->Idle, IO_NO_INCREMENT, FALSE);
}

NTSTATUS NTAPI OwnReadCompletion(PDEVICE_OBJECT, PIRP irp, PVOID argument) {
  auto own = static_cast<OWN_READ*>(argument);
  READ_CONTEXT* context = own->Context;
  PTDIT_HELD_READS held = context->Held;
  NTSTATUS status = irp->IoStatus.Status;
  ULONG bytes = static_cast<ULONG>(irp->IoStatus.Information);
  if (bytes > context->ReadLength) bytes = context->ReadLength;
  BOOLEAN taken = NT_SUCCESS(status) && bytes != 0 && held->Route(held->Filter, own->Buffer, bytes);
  KIRQL irql;
  KeAcquireSpinLock(&held->Lock, &irql);
  if (!NT_SUCCESS(status) && status != STATUS_CANCELLED) held->Error = status;
  PIRP user = nullptr;
  if (taken && !held->Ended) {
    // Not for the local stack: the user read keeps waiting and the device is read again.
    KeReleaseSpinLock(&held->Lock, irql);
    SendOwnRead(own);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  if (!taken) user = TakeOldestWaiting(context);
  OwnReadLanded(own);
  if (!taken && user == nullptr && status != STATUS_CANCELLED) {
    // No user read waits now (one was cancelled): the records wait for the next one.
    own->Keeping = TRUE;
    own->Status = status;
    own->Bytes = bytes;
    InsertTailList(&context->Landed, &own->Landed);
  }
  OWN_READ* next = status == STATUS_CANCELLED ? nullptr : OwnReadToSend(context, nullptr);
  KeReleaseSpinLock(&held->Lock, irql);
  if (user != nullptr) GiveToUser(held, user, status, own->Buffer, bytes);
  if (next != nullptr) SendOwnRead(next);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

READ_CONTEXT* ContextOf(PTDIT_HELD_READS held, PFILE_OBJECT file) {
  for (PLIST_ENTRY link = held->Contexts.Flink; link != &held->Contexts; link = link->Flink) {
    READ_CONTEXT* context = CONTAINING_RECORD(link, READ_CONTEXT, Links);
    if (context->File == file) return context;
  }
  return nullptr;
}

VOID FreeContext(READ_CONTEXT* context) {
  while (!IsListEmpty(&context->OwnReads)) {
    OWN_READ* own = CONTAINING_RECORD(RemoveHeadList(&context->OwnReads), OWN_READ, Links);
    IoFreeIrp(own->Irp);
    ExFreePoolWithTag(own->Buffer, kHeldTag);
    ExFreePoolWithTag(own, kHeldTag);
  }
  ExFreePoolWithTag(context, kHeldTag);
}

}  // namespace

PTDIT_HELD_READS TditCreateHeldReads(PDEVICE_OBJECT self, PDEVICE_OBJECT lower, PIO_REMOVE_LOCK removeLock,
                                     TDIT_ROUTE_RECORDS route, PVOID filter) {
  auto held = static_cast<PTDIT_HELD_READS>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TDIT_HELD_READS), kHeldTag));
  if (held == nullptr) return nullptr;
  RtlZeroMemory(held, sizeof *held);
  *held = {self, lower, removeLock, route, filter, {}, {}, STATUS_SUCCESS, FALSE, 0, {}};
  KeInitializeSpinLock(&held->Lock);
  InitializeListHead(&held->Contexts);
  KeInitializeEvent(&held->Idle, NotificationEvent, TRUE);
  return held;
}

NTSTATUS TditHoldRead(PTDIT_HELD_READS held, PIRP irp) {
  if (irp->CurrentLocation <= 1) {
    CompleteUserRead(held, irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG length = stack->Parameters.Read.Length;
  KIRQL irql;
  KeAcquireSpinLock(&held->Lock, &irql);
  NTSTATUS refused = held->Ended ? STATUS_SUCCESS : held->Error;
  READ_CONTEXT* context = nullptr;
  if (!held->Ended && NT_SUCCESS(refused)) {
    context = ContextOf(held, stack->FileObject);
    if (context == nullptr) {
      context = static_cast<READ_CONTEXT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(READ_CONTEXT), kHeldTag));
      if (context == nullptr) {
        refused = STATUS_INSUFFICIENT_RESOURCES;
      } else {
        RtlZeroMemory(context, sizeof *context);
        context->Held = held;
        context->File = stack->FileObject;
        context->ReadLength = length;
        InitializeListHead(&context->Waiting);
        InitializeListHead(&context->OwnReads);
        InitializeListHead(&context->Landed);
        InsertHeadList(&held->Contexts, &context->Links);
      }
    }
    if (context != nullptr && length < context->ReadLength) refused = STATUS_BUFFER_TOO_SMALL;
  }
  if (held->Ended || !NT_SUCCESS(refused)) {
    KeReleaseSpinLock(&held->Lock, irql);
    CompleteUserRead(held, irp, refused, 0);
    return refused;
  }
  if (!IsListEmpty(&context->Landed)) {
    OWN_READ* kept = CONTAINING_RECORD(RemoveHeadList(&context->Landed), OWN_READ, Landed);
    KeReleaseSpinLock(&held->Lock, irql);
    NTSTATUS status = kept->Status;
    GiveToUser(held, irp, status, kept->Buffer, kept->Bytes);
    // The own read is free again only once its records are copied.
    KeAcquireSpinLock(&held->Lock, &irql);
    kept->Keeping = FALSE;
    KeReleaseSpinLock(&held->Lock, irql);
    return status;
  }
  // Room for one more own read, made outside the lock when the context has none idle.
  BOOLEAN wantsNew = TakeIdleOwnRead(context) == nullptr && context->InFlight < kMostOwnReads &&
                     context->InFlight <= context->WaitingCount;
  KeReleaseSpinLock(&held->Lock, irql);
  OWN_READ* made = wantsNew ? NewOwnRead(context) : nullptr;
  KeAcquireSpinLock(&held->Lock, &irql);
  if (made != nullptr) InsertTailList(&context->OwnReads, &made->Links);
  if (context->InFlight == 0 && TakeIdleOwnRead(context) == nullptr) {
    // No read of the device can be issued for it.
    KeReleaseSpinLock(&held->Lock, irql);
    CompleteUserRead(held, irp, STATUS_UNSUCCESSFUL, 0);
    return STATUS_UNSUCCESSFUL;
  }
  irp->Tail.Overlay.DriverContext[0] = held;
  irp->Tail.Overlay.DriverContext[1] = context;
  IoMarkIrpPending(irp);
  InsertTailList(&context->Waiting, &irp->Tail.Overlay.ListEntry);
  ++context->WaitingCount;
  IoSetCancelRoutine(irp, CancelUserRead);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    --context->WaitingCount;
    KeReleaseSpinLock(&held->Lock, irql);
    CompleteUserRead(held, irp, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
  }
  OWN_READ* send = OwnReadToSend(context, nullptr);
  KeReleaseSpinLock(&held->Lock, irql);
  if (send != nullptr) SendOwnRead(send);
  return STATUS_PENDING;
}

VOID TditForgetFileReads(PTDIT_HELD_READS held, PFILE_OBJECT file) {
  KIRQL irql;
  KeAcquireSpinLock(&held->Lock, &irql);
  READ_CONTEXT* context = ContextOf(held, file);
  // The file's cleanup has cancelled its reads; one still in flight keeps the context to teardown.
  BOOLEAN idle = context != nullptr && context->InFlight == 0 && IsListEmpty(&context->Waiting) &&
                 IsListEmpty(&context->Landed);
  if (idle) RemoveEntryList(&context->Links);
  KeReleaseSpinLock(&held->Lock, irql);
  if (idle) FreeContext(context);
}

VOID TditEndHeldReads(PTDIT_HELD_READS held) {
  KIRQL irql;
  KeAcquireSpinLock(&held->Lock, &irql);
  held->Ended = TRUE;
  LIST_ENTRY users;
  InitializeListHead(&users);
  for (PLIST_ENTRY link = held->Contexts.Flink; link != &held->Contexts; link = link->Flink) {
    READ_CONTEXT* context = CONTAINING_RECORD(link, READ_CONTEXT, Links);
    while (PIRP user = TakeOldestWaiting(context)) InsertTailList(&users, &user->Tail.Overlay.ListEntry);
  }
  KeReleaseSpinLock(&held->Lock, irql);
  while (!IsListEmpty(&users)) {
    PIRP user = CONTAINING_RECORD(RemoveHeadList(&users), IRP, Tail.Overlay.ListEntry);
    CompleteUserRead(held, user, STATUS_CANCELLED, 0);
  }
  // The own reads in the class device are cancelled, then waited for.
  for (;;) {
    PIRP inFlight = nullptr;
    KeAcquireSpinLock(&held->Lock, &irql);
    for (PLIST_ENTRY c = held->Contexts.Flink; c != &held->Contexts && inFlight == nullptr; c = c->Flink) {
      READ_CONTEXT* context = CONTAINING_RECORD(c, READ_CONTEXT, Links);
      for (PLIST_ENTRY o = context->OwnReads.Flink; o != &context->OwnReads; o = o->Flink) {
        OWN_READ* own = CONTAINING_RECORD(o, OWN_READ, Links);
        if (own->InFlight && !own->Irp->Cancel) inFlight = own->Irp;
      }
    }
    KeReleaseSpinLock(&held->Lock, irql);
    if (inFlight == nullptr) break;
    IoCancelIrp(inFlight);
  }
  KeWaitForSingleObject(&held->Idle, Executive, KernelMode, FALSE, nullptr);
}

VOID TditFreeHeldReads(PTDIT_HELD_READS held) {
  while (!IsListEmpty(&held->Contexts)) FreeContext(CONTAINING_RECORD(RemoveHeadList(&held->Contexts), READ_CONTEXT, Links));
  ExFreePoolWithTag(held, kHeldTag);
}
