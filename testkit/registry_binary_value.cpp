#include "testkit/registry_binary_value.h"

#include "platform/kernel/registry_hive.h"

namespace tdlink::testing {

std::vector<UCHAR> BinaryValue(std::u16string_view keyPath, std::u16string_view name) {
  using namespace platform::kernel;
  registry::Key key;
  registry::Value value;
  if (registry::OpenKey(registry::RootKey(), keyPath, &key) != STATUS_SUCCESS) return {};
  if (registry::QueryValue(key, name, &value) != STATUS_SUCCESS || value.type != REG_BINARY) return {};
  return value.data;
}

}  // namespace tdlink::testing
