// The hub driver built into the kernel stand-in ("usbhub"): the driver object that owns the PDOs
// root hubs create for the devices on their ports, and its dispatch routines, which hand each
// request to the PDO it was sent to. Loaded with the first root hub of the process and unloaded
// (with the kernel's leak checks) when the last one goes.
#pragma once

#include "../../kernel/io_structures.h"

namespace platform::usbhost {

PDRIVER_OBJECT AcquireHubDriver();
void ReleaseHubDriver();

}  // namespace platform::usbhost
