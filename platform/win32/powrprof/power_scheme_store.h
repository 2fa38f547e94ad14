// The computer's power schemes, kept in its registry under
// HKLM\System\CurrentControlSet\Control\Power\User\PowerSchemes:
//   ActivePowerScheme   REG_SZ, the active scheme's GUID in braces
//   {scheme}            a key per scheme: FriendlyName and Description (REG_SZ), and
//     {subgroup}        a key per subgroup: its names, and
//       {setting}       a key per setting: its names, ACSettingIndex and DCSettingIndex (REG_DWORD).
// A computer whose store is missing gets Windows' three schemes at the first use (Balanced active),
// as its installation would have given it.
#pragma once

#include <optional>
#include <string>

#include "../../base/guid.h"
#include "../advapi32/registry_api.h"

namespace platform::win32::powrprof {

// An open key of the store, closed when it goes.
class StoreKey {
 public:
  StoreKey() = default;
  explicit StoreKey(HKEY key) : key_(key) {}
  ~StoreKey();
  StoreKey(StoreKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  StoreKey& operator=(StoreKey&& other) noexcept;
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The key of the store itself, made with the default schemes when missing.
LSTATUS OpenStore(StoreKey* store);
// The key of a scheme, of one of its subgroups (subgroup not null) or of a setting (both not
// null). With `create` the subgroup and setting keys are made when missing; the scheme must exist.
LSTATUS OpenSchemeKey(const GUID& scheme, const GUID* subgroup, const GUID* setting, bool create, StoreKey* key);

LSTATUS ReadActiveScheme(GUID* scheme);
LSTATUS WriteActiveScheme(const GUID& scheme);

// Copies the scheme key `source` with everything under it to a new key `destination`
// (ERROR_ALREADY_EXISTS when there is one).
LSTATUS CopyScheme(const GUID& source, const GUID& destination);
// Deletes a scheme with everything under it.
LSTATUS DeleteScheme(const GUID& scheme);

// The Index-th subkey of `key` whose name is a GUID.
LSTATUS EnumerateGuidKey(HKEY key, ULONG index, GUID* guid);

std::u16string GuidKeyName(const GUID& guid);

}  // namespace platform::win32::powrprof
