// Handle tables. Kernel-mode callers (drivers, through the Zw calls) get kernel handles: they carry
// the top bit, belong to no process, and remember which driver opened them so that a handle left
// open at the driver's unload is reported. User-mode callers (through the system calls) get handles
// of the calling process's table. Handle values are multiples of four and are never reused, so a
// stale or doubly closed handle is always caught.
#pragma once

#include "kernel_types.h"

struct _DRIVER_OBJECT;

extern "C" NTSTATUS NTAPI ZwClose(HANDLE Handle);
