// Processes as the kernel knows them: every program of the computer runs in a process of its own,
// and user-mode code in the kernel's own process (its services' manager, library tests) runs in
// the computer's own user process. A process object is a dispatcher object, signalled when the
// process has ended. Process ids are those of the Linux processes.
#pragma once

#include "kernel_types.h"
#include "object_manager.h"

typedef struct _EPROCESS* PEPROCESS;

extern "C" {
extern POBJECT_TYPE* PsProcessType;

PEPROCESS NTAPI PsGetCurrentProcess();
HANDLE NTAPI PsGetCurrentProcessId();
HANDLE NTAPI PsGetProcessId(PEPROCESS Process);
}
