// A REG_BINARY value read straight from the kernel's registry, for tests of drivers that keep
// their state there.
#pragma once

#include <string_view>
#include <vector>

#include "platform/base/windows_types.h"

namespace tdlink::testing {

// The data of the REG_BINARY value `name` of the key at `keyPath` (below the registry's root,
// "Machine\System\..."); empty when the key or the value is missing or of another type.
std::vector<UCHAR> BinaryValue(std::u16string_view keyPath, std::u16string_view name);

}  // namespace tdlink::testing
