// Routines a driver looks up by name at run time (MmGetSystemRoutineAddress): the exports that
// not every Windows version has.
#pragma once

#include "rtl_string.h"

extern "C" {
// The routine's address, or null when this kernel does not export it.
PVOID MmGetSystemRoutineAddress(PUNICODE_STRING SystemRoutineName);
}
