// The platform's own controls beside the Windows interface of kernel_handles.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <vector>

#include "kernel_handles.h"
#include "object_manager.h"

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
// Open handles of the calling thread's user process (user_process_control.h).
size_t ProcessHandleCount();

// A process's handle table.
struct HandleTable;
HandleTable* NewHandleTable();
void DeleteHandleTable(HandleTable* table);
// Closes every handle of the table; returns a description of each ("0x1c (File \Device\X)").
std::vector<std::string> CloseAllHandles(HandleTable* table);
// The objects of `type` the table has handles to, each referenced once.
std::vector<PVOID> ReferenceObjectsOfTable(HandleTable* table, POBJECT_TYPE type);

}  // namespace platform::kernel
