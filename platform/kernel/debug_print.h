// Kernel debug output. DbgPrint formats with the Windows printf rules (bounded to 512 bytes, as
// the kernel's debug buffer is) and writes one record to the debug log.
#pragma once

#include "kernel_types.h"

extern "C" {
ULONG DbgPrint(PCSTR Format, ...);
}

#define KdPrint(_x_) DbgPrint _x_
