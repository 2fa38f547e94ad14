// Per-thread last error (GetLastError/SetLastError).
#pragma once

#include "../../base/windows_types.h"

extern "C" {
DWORD WINAPI GetLastError();
VOID WINAPI SetLastError(DWORD error);
}
