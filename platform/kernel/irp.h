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
PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
VOID NTAPI IoFreeIrp(PIRP Irp);
VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Iostatus);
VOID NTAPI IoInitializeIrp(PIRP Irp, USHORT PacketSize, CCHAR StackSize);
NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
NTSTATUS NTAPI IoSetCompletionRoutineEx(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine,
                                        PVOID Context, BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                        BOOLEAN InvokeOnCancel);
BOOLEAN NTAPI IoCancelIrp(PIRP Irp);
VOID NTAPI IoAcquireCancelSpinLock(PKIRQL Irql);
VOID NTAPI IoReleaseCancelSpinLock(KIRQL Irql);
}

#define IoCallDriver(DeviceObject, Irp) IofCallDriver(DeviceObject, Irp)
#define IoCompleteRequest(Irp, PriorityBoost) IofCompleteRequest(Irp, PriorityBoost)
