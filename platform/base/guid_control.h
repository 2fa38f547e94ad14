// The platform's own controls beside the Windows interface of guid.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "guid.h"

namespace platform {

// GUIDs in the order of their bytes, for maps keyed by GUID.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

std::u16string FormatGuid(REFGUID guid);
std::string FormatGuidNarrow(REFGUID guid);

// False, with `out` unchanged, when `text` is not exactly the braced form.
bool ParseGuid(std::u16string_view text, GUID& out);
bool ParseGuid(std::string_view text, GUID& out);

}  // namespace platform
