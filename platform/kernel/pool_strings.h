#pragma once

// UTF-16 string sequences handed over in paged pool, which the receiver frees: a bus driver's
// answer to IRP_MN_QUERY_ID (the PnP manager frees it), an interface list for a driver.

#include <string>
#include <vector>

#include "kernel_types.h"

namespace platform::kernel {

// One NUL-terminated string or, asList, a list ended by one more NUL, charged to `caller`'s
// module; nullptr when pool runs out.
PWSTR PoolStringsFor(const std::vector<std::u16string>& strings, bool asList, ULONG tag, const void* caller);

// The same, charged to the code that calls it.
PWSTR AllocatePoolStrings(const std::vector<std::u16string>& strings, bool asList, ULONG tag);

}  // namespace platform::kernel
