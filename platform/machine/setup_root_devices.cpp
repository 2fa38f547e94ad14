#include "setup_root_devices.h"

#include <algorithm>
#include <cstring>

#include "../base/string_list.h"
#include "../base/text_format.h"
#include "../base/utf16_text.h"
#include "../kernel/pnp_manager_control.h"
#include "../kernel/registry_hive.h"

namespace platform::machine {
namespace {

namespace registry = kernel::registry;

constexpr char16_t kRootEnumKey[] = u"Machine\\System\\CurrentControlSet\\Enum\\ROOT";
constexpr char16_t kCreatedBySetup[] = u"CreatedBySetup";

std::u16string Capitals(std::u16string_view text) {
  std::u16string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  });
  return upper;
}

std::vector<std::u16string> StringsOf(const registry::Value& value) {
  std::u16string units(value.data.size() / sizeof(char16_t), u'\0');
  std::memcpy(units.data(), value.data.data(), units.size() * sizeof(char16_t));
  return SplitStrings(units);
}

bool IsSetupNode(const registry::Key& instance, std::vector<std::u16string>* hardwareIds) {
  registry::Value marker, ids;
  if (!NT_SUCCESS(registry::QueryValue(instance, kCreatedBySetup, &marker)) || marker.type != REG_DWORD ||
      marker.data.size() != sizeof(ULONG) || marker.data[0] != 1)
    return false;
  if (!NT_SUCCESS(registry::QueryValue(instance, u"HardwareID", &ids)) || ids.type != REG_MULTI_SZ) return false;
  *hardwareIds = StringsOf(ids);
  return !hardwareIds->empty();
}

// Every subkey name of `key`.
std::vector<std::u16string> SubkeysOf(const registry::Key& key) {
  std::vector<std::u16string> names;
  registry::SubkeyInfo info;
  for (ULONG i = 0; NT_SUCCESS(registry::EnumerateSubkey(key, i, &info)); ++i) names.push_back(info.name);
  return names;
}

struct SetupNode {
  std::u16string deviceName;  // under Enum\ROOT
  std::u16string instanceId;
  std::vector<std::u16string> hardwareIds;
};

std::vector<SetupNode> SetupNodes() {
  std::vector<SetupNode> nodes;
  registry::Key root;
  if (!NT_SUCCESS(registry::OpenKey(registry::RootKey(), kRootEnumKey, &root))) return nodes;
  for (const std::u16string& device : SubkeysOf(root)) {
    registry::Key deviceKey;
    if (!NT_SUCCESS(registry::OpenKey(root, device, &deviceKey))) continue;
    for (const std::u16string& instance : SubkeysOf(deviceKey)) {
      registry::Key instanceKey;
      SetupNode node{device, instance, {}};
      if (NT_SUCCESS(registry::OpenKey(deviceKey, instance, &instanceKey)) && IsSetupNode(instanceKey, &node.hardwareIds))
        nodes.push_back(node);
    }
  }
  return nodes;
}

}  // namespace

NTSTATUS WriteSetupRootDevice(std::u16string_view service, std::u16string_view hardwareId, std::u16string* instancePath) {
  std::u16string device = Capitals(service);
  for (const SetupNode& node : SetupNodes()) {
    if (CompareTextInsensitive(node.deviceName, device) != 0) continue;
    if (std::none_of(node.hardwareIds.begin(), node.hardwareIds.end(),
                     [&](const std::u16string& id) { return CompareTextInsensitive(id, hardwareId) == 0; }))
      continue;
    *instancePath = u"ROOT\\" + device + u"\\" + node.instanceId;
    return STATUS_SUCCESS;
  }
  registry::Key deviceKey;
  NTSTATUS status = registry::CreateKeyPath(registry::RootKey(), std::u16string(kRootEnumKey) + u"\\" + device, &deviceKey);
  if (!NT_SUCCESS(status)) return status;
  std::vector<std::u16string> taken = SubkeysOf(deviceKey);
  std::u16string instance;
  for (ULONG n = 0; instance.empty() || std::find(taken.begin(), taken.end(), instance) != taken.end(); ++n)
    instance = FormatWide(u"%04lu", n);
  registry::Key instanceKey;
  status = registry::CreateKey(deviceKey, instance, false, &instanceKey, nullptr);
  std::u16string ids = JoinStrings({std::u16string(hardwareId)}, true);
  if (NT_SUCCESS(status))
    status = registry::SetValue(instanceKey, u"HardwareID", REG_MULTI_SZ, ids.data(), ids.size() * sizeof(char16_t));
  ULONG one = 1;
  if (NT_SUCCESS(status)) status = registry::SetValue(instanceKey, kCreatedBySetup, REG_DWORD, &one, sizeof one);
  if (NT_SUCCESS(status)) *instancePath = u"ROOT\\" + device + u"\\" + instance;
  return status;
}

SetupRootDevices::SetupRootDevices() {
  for (const SetupNode& node : SetupNodes()) {
    kernel::pnp::RootDeviceTraits traits;
    traits.deviceId = u"ROOT\\" + node.deviceName;
    traits.instanceId = node.instanceId;
    traits.hardwareIds = node.hardwareIds;
    std::u16string path;
    NTSTATUS status = kernel::pnp::AddRootDevice(traits, &path);
    if (NT_SUCCESS(status))
      added_.push_back(path);
    else
      failures_.push_back(NarrowUtf16(traits.deviceId + u"\\" + node.instanceId) + ": status " + std::to_string(status));
  }
}

SetupRootDevices::~SetupRootDevices() {
  for (auto it = added_.rbegin(); it != added_.rend(); ++it) kernel::pnp::UnplugRootDevice(*it);
  kernel::pnp::WaitForPnpIdle();
}

}  // namespace platform::machine
