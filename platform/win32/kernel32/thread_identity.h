// Identity of the calling thread and process.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
}
