// Handle tables. Kernel-mode callers (drivers, through the Zw calls) get kernel handles: they carry
// the top bit, belong to no process, and remember which driver opened them so that a handle left
// open at the driver's unload is reported. User-mode callers (through the system calls) get handles
// of the calling process's table. Handle values are multiples of four and are never reused, so a
// stale or doubly closed handle is always caught.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/kernel_types.h"

struct _DRIVER_OBJECT;

namespace platform::kernel {

// Gives `object` (whose reference the handle takes over) a handle in the table of `mode`.
NTSTATUS InsertHandle(PVOID object, ACCESS_MASK grantedAccess, KPROCESSOR_MODE mode, PHANDLE handle);
// The object behind `handle` with a new reference. User mode reaches only its process's handles;
// kernel mode reaches both. STATUS_INVALID_HANDLE when the handle is not open there.
NTSTATUS ReferenceHandle(HANDLE handle, KPROCESSOR_MODE mode, PVOID* object, ACCESS_MASK* grantedAccess);
// Closes a handle. A kernel handle that is not open is a verifier failure (Windows stops there).
NTSTATUS CloseHandle(HANDLE handle, KPROCESSOR_MODE mode);

// Descriptions of the kernel handles `driver` opened and has not closed.
std::vector<std::string> OpenHandlesOf(const struct _DRIVER_OBJECT* driver);
// Open handles of the (one) user process.
size_t ProcessHandleCount();

}  // namespace platform::kernel

extern "C" NTSTATUS ZwClose(HANDLE Handle);
