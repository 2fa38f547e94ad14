// The platform's own controls beside the Windows interface of pci_config.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "pci_config.h"

namespace platform::hal {

constexpr ULONG kPciConfigSpaceSize = 4096;

// Moves bytes between `buffer` and the configuration space of the function at (bus, slotNumber),
// with the answers described above; `what` names the caller for IRQL checks.
ULONG ReadPciConfig(ULONG bus, ULONG slotNumber, void* buffer, ULONG offset, ULONG length, const char* what);
ULONG WritePciConfig(ULONG bus, ULONG slotNumber, const void* buffer, ULONG offset, ULONG length,
                     const char* what);

}  // namespace platform::hal
