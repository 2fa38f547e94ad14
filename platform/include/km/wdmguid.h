// Interface GUIDs of the bus interfaces (GUID_BUS_INTERFACE_STANDARD).
#pragma once

#include "../../hal/bus_interface_standard.h"
