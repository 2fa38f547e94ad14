// Per-thread last error (GetLastError/SetLastError).
#pragma once

#include "../../base/windows_types.h"

extern "C" {
DWORD GetLastError();
VOID SetLastError(DWORD error);
}
