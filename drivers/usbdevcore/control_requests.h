// Control transfers on endpoint 0: the SETUP handler (the client sees every request first), the
// standard requests the library serves itself, the choice of descriptors for the negotiated speed,
// the configuration step and test mode. UDev_SetConfiguration, UDev_UpdateHsFsConfigurations and
// UDev_EnableTestMode are declared in usbdevcore.h.
#pragma once

#include "library_extension.h"

// From the DPC: a SETUP packet arrived.
VOID HandleSetup(PUDEV_LIBRARY lib);
