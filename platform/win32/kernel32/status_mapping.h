// The one mapping from kernel statuses to Win32 errors that every kernel32 call applies.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// ERROR_MR_MID_NOT_FOUND for a status the table does not know.
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);
}

namespace platform::win32 {
// Sets the calling thread's last error from `status`; returns whether the status is a success.
bool SucceededOrSetLastError(NTSTATUS status);
}  // namespace platform::win32
