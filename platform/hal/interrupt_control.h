// The platform's own controls beside the Windows interface of interrupt.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "interrupt.h"
#include "pci_device_model.h"

namespace platform::hal {

// The line behind an interrupt vector, created on first use; the PCI bus hands it to the device
// model it gives that vector. It lives as long as the process.
InterruptLine& InterruptLineOfVector(ULONG vector);

}  // namespace platform::hal
