// The device's I/O count: every request, work item and queued cancel holds one count while it
// runs. The count rests at 1 (the device's own count, dropped at removal); IdleEvent is signalled
// while it is 1 and RemoveEvent once it reaches 0.
#pragma once

#include "pci_device.h"

LONG IoIncrement(PDEVICE_EXTENSION extension);
LONG IoDecrement(PDEVICE_EXTENSION extension);
