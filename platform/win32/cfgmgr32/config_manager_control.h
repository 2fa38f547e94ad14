// The platform's own controls beside the Windows interface of config_manager.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <string_view>

#include "config_manager.h"

namespace platform::win32 {

// The handle of the device instance `instanceId` (made on first use).
DEVINST DevInstOf(std::u16string_view instanceId);
// The id a handle stands for; false for a number never handed out.
bool InstanceIdOfDevInst(DEVINST devInst, std::u16string* instanceId);

}  // namespace platform::win32
