// Identity of the calling thread and process.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();
}
