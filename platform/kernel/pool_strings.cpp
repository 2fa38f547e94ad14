#include "pool_strings.h"

#include <algorithm>

#include "../base/string_list.h"
#include "pool_control.h"

namespace platform::kernel {

PWSTR PoolStringsFor(const std::vector<std::u16string>& strings, bool asList, ULONG tag, const void* caller) {
  std::u16string units = platform::JoinStrings(strings, asList);
  auto* buffer = static_cast<PWSTR>(AllocatePoolFor(PagedPool, units.size() * sizeof(WCHAR), tag, caller));
  if (buffer != nullptr) std::copy(units.begin(), units.end(), buffer);
  return buffer;
}

__attribute__((noinline)) PWSTR AllocatePoolStrings(const std::vector<std::u16string>& strings, bool asList, ULONG tag) {
  return PoolStringsFor(strings, asList, tag, __builtin_return_address(0));
}

}  // namespace platform::kernel
