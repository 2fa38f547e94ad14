// The platform's own controls beside the Windows interface of structured_exception.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "structured_exception.h"

namespace platform::kernel {

[[noreturn]] void RaiseStatus(NTSTATUS status);

}  // namespace platform::kernel
