// The platform's own controls beside the Windows interface of guid.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "guid.h"

namespace platform {

std::u16string FormatGuid(REFGUID guid);
std::string FormatGuidNarrow(REFGUID guid);

// False, with `out` unchanged, when `text` is not exactly the braced form.
bool ParseGuid(std::u16string_view text, GUID& out);
bool ParseGuid(std::string_view text, GUID& out);

}  // namespace platform
