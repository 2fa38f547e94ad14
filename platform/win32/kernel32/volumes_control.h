// The platform's own controls beside the Windows interface of volumes.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>

#include "volumes.h"

namespace platform::win32 {

// The volume name of a drive letter, with its trailing backslash.
std::u16string VolumeNameOf(WCHAR letter);

}  // namespace platform::win32
