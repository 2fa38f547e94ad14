// MmGetSystemRoutineAddress: a driver finds a kernel routine by name at run time, so that it can
// use a routine of a newer Windows where there is one and do without it elsewhere.
#pragma once

#include "rtl_string.h"

extern "C" {
// The address of the kernel's exported routine named `SystemRoutineName`; null when the kernel
// has none of that name (also for a name that is not ASCII or longer than 255 characters).
PVOID NTAPI MmGetSystemRoutineAddress(PUNICODE_STRING SystemRoutineName);
}
