// The Windows version the input drivers run on, as one OS version code (tdit_os_version.h),
// computed once and cached: 0xFFFFFFFF when it cannot be told.
#pragma once

#include <wdm.h>

#include "tdit_os_version.h"

extern "C" {
ULONG GetOsVersionCode();
// Forgets the cached code (driver unload).
VOID ForgetOsVersionCode();
}
