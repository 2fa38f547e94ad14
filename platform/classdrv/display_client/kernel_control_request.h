// An I/O control sent from kernel mode to the top of a device's stack and waited for, as a kernel
// component sends the controls a driver documents for kernel callers.
#pragma once

#include <wdm.h>

namespace platform::classdrv {

// The request's final status (STATUS_INSUFFICIENT_RESOURCES when it could not be built).
NTSTATUS SendKernelControl(PDEVICE_OBJECT device, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                           ULONG outputLength);

}  // namespace platform::classdrv
