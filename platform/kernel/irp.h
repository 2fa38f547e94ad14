// IRPs: allocation, sending a request down a device stack, completion with completion routines,
// and cancellation.
//
// The platform follows each IRP's life and reports, through the verifier, what would crash or
// corrupt on Windows: completing an IRP twice, completing it while a lower driver owns it (the
// caller's dispatch routine sent it down and the lower driver has not completed it), completing it
// with STATUS_PENDING or with a cancel routine still set, sending or freeing an IRP that is not
// the caller's, running out of stack locations, a dispatch or completion routine that returns at
// another IRQL than it was called at, a cancel routine that keeps the cancel spin lock, and an IRP
// from IoAllocateIrp whose completion reached its top (its owner's completion routine must return
// STATUS_MORE_PROCESSING_REQUIRED and free or reuse it).
#pragma once

#include "io_structures.h"

extern "C" {
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
VOID IoFreeIrp(PIRP Irp);
VOID IoReuseIrp(PIRP Irp, NTSTATUS Iostatus);
VOID IoInitializeIrp(PIRP Irp, USHORT PacketSize, CCHAR StackSize);
NTSTATUS NTAPI IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
VOID IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine,
                                  PVOID Context, BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                  BOOLEAN InvokeOnCancel);
BOOLEAN IoCancelIrp(PIRP Irp);
VOID IoAcquireCancelSpinLock(PKIRQL Irql);
VOID IoReleaseCancelSpinLock(KIRQL Irql);
}

#define IoCallDriver(DeviceObject, Irp) IofCallDriver(DeviceObject, Irp)
#define IoCompleteRequest(Irp, PriorityBoost) IofCompleteRequest(Irp, PriorityBoost)
