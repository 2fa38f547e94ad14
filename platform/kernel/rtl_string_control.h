// The platform's own controls beside the Windows interface of rtl_string.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "rtl_string.h"

namespace platform::kernel {
// The pool tag of the strings the Rtl routines allocate, which RtlFreeUnicodeString frees: other
// services that hand a driver a string to free that way (IoRegisterDeviceInterface) use it too.
constexpr ULONG kRtlStringPoolTag = TD_POOL_TAG('R', 't', 'l', 'S');
}  // namespace platform::kernel
