// The platform's own controls beside the Windows interface of device_interface.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <vector>

#include "device_interface.h"

namespace platform::kernel::pnp {

// For the PnP manager: at a device's removal its enabled interfaces are disabled, and when the
// device node goes its registrations go with it.
void DisableInterfacesOfDevice(const std::u16string& instancePath);
void ForgetInterfacesOfDevice(const std::u16string& instancePath);
// For the PnP manager, once a device started: announces the interfaces enabled during its start.
void AnnounceInterfacesOfDevice(const std::u16string& instancePath);

// For the system calls. A null class stands for every class.
std::vector<std::u16string> InterfaceNames(const GUID* interfaceClass, const std::u16string* instancePath,
                                           bool includeDisabled);
bool FindInterface(std::u16string_view symbolicLink, PNP_INTERFACE_INFORMATION* information);

}  // namespace platform::kernel::pnp
