#pragma once

// Sequences of NUL-terminated UTF-16 strings, as the registry's REG_MULTI_SZ values and the Plug
// and Play ID answers carry them: one string with its NUL, or a list ended by one more NUL.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Every string followed by its NUL; a list (asList) gets the closing NUL as well.
std::u16string JoinStrings(const std::vector<std::u16string>& strings, bool asList);

// The strings of a list, up to its first empty string or the end of `units`.
std::vector<std::u16string> SplitStrings(std::u16string_view units);

}  // namespace platform
