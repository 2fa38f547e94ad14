// The DPC of a device object: the one DPC an ISR queues for its device (IoRequestDpc) to finish
// the interrupt's work at DISPATCH_LEVEL on the DPC thread. It is queued at most once: a request
// while it is still queued changes nothing, and its arguments are those of the first request.
#pragma once

#include "../kernel/dpc.h"

struct _DEVICE_OBJECT;
struct _IRP;

typedef VOID NTAPI IO_DPC_ROUTINE(PKDPC Dpc, struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp, PVOID Context);
typedef IO_DPC_ROUTINE* PIO_DPC_ROUTINE;

extern "C" {
VOID NTAPI IoInitializeDpcRequest(struct _DEVICE_OBJECT* DeviceObject, PIO_DPC_ROUTINE DpcRoutine);
VOID NTAPI IoRequestDpc(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp, PVOID Context);
}
