#include "platform/machine/install_step.h"

#include <string_view>

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/registry_hive.h"

namespace platform::machine {
namespace {

namespace registry = kernel::registry;

// Opens or creates every key of `path` (below \Registry) in turn.
NTSTATUS CreateKeyPath(std::u16string_view path, registry::Key* key) {
  *key = registry::RootKey();
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    registry::Key child;
    NTSTATUS status = registry::CreateKey(*key, path.substr(start, end - start), false, &child, nullptr);
    if (!NT_SUCCESS(status)) return status;
    *key = child;
    start = end + 1;
  }
  return STATUS_SUCCESS;
}

NTSTATUS SetDword(const registry::Key& key, std::u16string_view name, ULONG value) {
  return registry::SetValue(key, name, REG_DWORD, &value, sizeof(value));
}

}  // namespace

NTSTATUS WriteServiceEntry(const ServiceEntry& entry) {
  constexpr std::u16string_view kRegistryRoot = u"\\Registry\\";
  std::u16string path = std::u16string(kernel::kServicesKeyPath.substr(kRegistryRoot.size())) + entry.name;
  registry::Key key;
  NTSTATUS status = CreateKeyPath(path, &key);
  if (NT_SUCCESS(status)) status = SetDword(key, u"Type", entry.type);
  if (NT_SUCCESS(status)) status = SetDword(key, u"Start", entry.start);
  if (NT_SUCCESS(status)) status = SetDword(key, u"ErrorControl", entry.errorControl);
  if (NT_SUCCESS(status) && !entry.imagePath.empty())
    status = registry::SetValue(key, u"ImagePath", REG_EXPAND_SZ, entry.imagePath.c_str(),
                                (entry.imagePath.size() + 1) * sizeof(WCHAR));
  return status;
}

}  // namespace platform::machine
