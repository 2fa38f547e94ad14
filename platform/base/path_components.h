#pragma once

// Backslash-separated names, as the kernel's object namespace and the registry write them.

#include <string_view>
#include <vector>

namespace platform {

// Appends the components of `path` ("A\B\C"; "" has none) to `parts`; false when a component is
// empty (a leading, trailing or doubled backslash).
bool SplitRelativePath(std::u16string_view path, std::vector<std::u16string_view>* parts);

}  // namespace platform
