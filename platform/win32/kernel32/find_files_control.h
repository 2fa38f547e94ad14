// The platform's own controls beside the Windows interface of find_files.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string_view>

#include "find_files.h"

namespace platform::win32 {

// True when `name` matches the wildcard pattern (* and ?), without regard to case.
bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);

}  // namespace platform::win32
