// The platform's own controls beside the Windows interface of bus_interface_standard.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "bus_interface_standard.h"
#include "pci_bus.h"

namespace platform::hal {

// Fills `iface` (Size, Version 1, Context and the configuration-space routines) for the function
// at `where`, taking one reference for the caller. TranslateBusAddress and GetDmaAdapter are not
// offered (NULL). STATUS_NO_SUCH_DEVICE for an empty slot.
NTSTATUS FillBusInterfaceStandard(const PciLocation& where, PBUS_INTERFACE_STANDARD iface);

}  // namespace platform::hal
