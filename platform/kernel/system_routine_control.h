// The platform's own controls beside system_routine_address.h: a test makes the kernel look like an older
// one that lacks a routine.
#pragma once

#include <string_view>

#include "system_routine_address.h"

namespace platform::kernel {
// MmGetSystemRoutineAddress answers null for `name` until RestoreSystemRoutines.
void HideSystemRoutine(std::u16string_view name);
void RestoreSystemRoutines();
}  // namespace platform::kernel
