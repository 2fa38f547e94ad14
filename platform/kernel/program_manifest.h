// A program's manifest: the file "<program>.exe.manifest" beside its .exe, which says the
// execution level the program asks for (requestedExecutionLevel's level attribute: asInvoker,
// highestAvailable or requireAdministrator). Nothing else of the manifest is read.
#pragma once

#include <filesystem>
#include <string_view>

#include "access_token_control.h"

namespace platform::kernel {

// The level the manifest text asks for; AsInvoker when it names none (or one it does not know).
// Comments are skipped; element and attribute names are matched without regard to case, and the
// value may be quoted either way with spaces around the '='.
ExecutionLevel RequestedExecutionLevel(std::string_view manifest);

// The level the manifest beside `image` (a host file) asks for; AsInvoker without one.
ExecutionLevel RequestedExecutionLevelOf(const std::filesystem::path& image);

}  // namespace platform::kernel
