// The power manager: the Po services drivers call, and the system's sleep and resume.
//
// PoRequestPowerIrp builds a power request for the top of the stack of the device it is given
// and, when the request has completed, calls the requester's completion function and frees the
// IRP. PoCallDriver sends a power IRP on (as IoCallDriver); PoStartNextPowerIrp has nothing left
// to do since power IRPs are no longer serialised per device, and is kept for drivers that call it.
// PoSetPowerState records a device's power state as its driver reports it and returns the old one.
//
// A system sleep (SleepAndResume) goes like this: user mode's power event queues are told and
// answer (power_syscalls.h); the hooks' BeforeSleep; a system query-power request to every device
// stack, children before parents (a failure vetoes: the queried stacks get a set-power to the
// working state and the sleep ends with the failing status); a system set-power request for the
// sleeping state to every stack, children before parents, each waited for until its power policy
// owner has completed it (it usually requests the device state it wants with PoRequestPowerIrp
// first); `whileAsleep`; a set-power to the working state to every stack, parents before
// children; user mode's queues are told and answer again; the hooks' AfterResume. Hooks let code
// in the kernel's own process follow the transition.
#pragma once

#include "io_structures.h"

typedef VOID (NTAPI* PREQUEST_POWER_COMPLETE)(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                        PVOID Context, PIO_STATUS_BLOCK IoStatus);

extern "C" {
NTSTATUS NTAPI PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                 PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp);
NTSTATUS NTAPI PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
VOID NTAPI PoStartNextPowerIrp(PIRP Irp);
POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);
}
