#include "pnp_driver_install.h"

#include <cstdio>
#include <cstring>

#include "../base/string_list.h"
#include "../base/utf16_text.h"
#include "registry_hive.h"

namespace platform::kernel::pnp {
namespace {

namespace reg = platform::kernel::registry;

constexpr char16_t kControlSet[] = u"Machine\\System\\CurrentControlSet";
constexpr char16_t kUnknownClass[] = u"{4d36e97e-e325-11ce-bfc1-08002be10318}";

std::u16string ControlSetPath(std::u16string_view rest) { return std::u16string(kControlSet) + u"\\" + std::u16string(rest); }

// Opens `path` (relative to \Registry), creating every missing part.
NTSTATUS CreateAll(std::u16string_view path, reg::Key* key) { return reg::CreateKeyPath(reg::RootKey(), path, key); }

std::vector<std::u16string> StringsOfBytes(const std::vector<UCHAR>& data) {
  std::u16string units(data.size() / sizeof(char16_t), u'\0');
  std::memcpy(units.data(), data.data(), units.size() * sizeof(char16_t));
  return platform::SplitStrings(units);
}

void SetText(const reg::Key& key, std::u16string_view name, ULONG type, const std::u16string& units) {
  reg::SetValue(key, name, type, units.data(), units.size() * sizeof(char16_t));
}

void SetString(const reg::Key& key, std::u16string_view name, std::u16string_view value) {
  SetText(key, name, REG_SZ, platform::JoinStrings({std::u16string(value)}, false));
}

void SetStrings(const reg::Key& key, std::u16string_view name, const std::vector<std::u16string>& values) {
  SetText(key, name, REG_MULTI_SZ, platform::JoinStrings(values, true));
}

std::vector<std::u16string> ReadStrings(const reg::Key& key, std::u16string_view name) {
  reg::Value value;
  if (!NT_SUCCESS(reg::QueryValue(key, name, &value))) return {};
  if (value.type != REG_SZ && value.type != REG_MULTI_SZ && value.type != REG_EXPAND_SZ) return {};
  return StringsOfBytes(value.data);
}

std::u16string ReadString(const reg::Key& key, std::u16string_view name) {
  std::vector<std::u16string> strings = ReadStrings(key, name);
  return strings.empty() ? std::u16string() : strings.front();
}

// The table entry of the first of `ids` that has one.
reg::Key FindTableEntry(const std::vector<std::u16string>& ids) {
  for (const std::u16string& id : ids) {
    reg::Key entry;
    if (!id.empty() && NT_SUCCESS(reg::OpenKey(reg::RootKey(), ControlSetPath(u"Control\\DriverDatabase\\DeviceIds\\" + id), &entry)) &&
        !ReadString(entry, u"Service").empty())
      return entry;
  }
  return nullptr;
}

// A new driver key under the class key: the first free four-digit number.
std::u16string NewDriverKey(const std::u16string& classGuid) {
  reg::Key classKey;
  if (!NT_SUCCESS(CreateAll(ControlSetPath(u"Control\\Class\\" + classGuid), &classKey))) return {};
  for (int n = 0; n < 10000; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n);
    std::u16string number = WidenUtf8(text);
    reg::Key existing;
    if (NT_SUCCESS(reg::OpenKey(classKey, number, &existing))) continue;
    reg::Key created;
    if (!NT_SUCCESS(reg::CreateKey(classKey, number, false, &created, nullptr))) return {};
    return classGuid + u"\\" + number;
  }
  return {};
}

void Install(const reg::Key& instance, const reg::Key& entry) {
  std::u16string classGuid = ReadString(entry, u"ClassGUID");
  if (classGuid.empty()) classGuid = kUnknownClass;
  SetString(instance, u"Service", ReadString(entry, u"Service"));
  for (const char16_t* list : {u"UpperFilters", u"LowerFilters"}) {
    std::vector<std::u16string> filters = ReadStrings(entry, list);
    if (!filters.empty()) SetStrings(instance, list, filters);
  }
  std::u16string description = ReadString(entry, u"DeviceDesc");
  if (!description.empty()) SetString(instance, u"DeviceDesc", description);
  SetString(instance, u"ClassGUID", classGuid);
  std::u16string driverKey = NewDriverKey(classGuid);
  if (!driverKey.empty()) SetString(instance, u"Driver", driverKey);
}

void Append(std::vector<std::u16string>& to, const std::vector<std::u16string>& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

NTSTATUS InstallDriverForId(std::u16string_view id, const DriverBinding& binding) {
  reg::Key entry;
  NTSTATUS status = CreateAll(ControlSetPath(u"Control\\DriverDatabase\\DeviceIds\\" + std::u16string(id)), &entry);
  if (!NT_SUCCESS(status)) return status;
  SetString(entry, u"Service", binding.service);
  if (!binding.upperFilters.empty()) SetStrings(entry, u"UpperFilters", binding.upperFilters);
  if (!binding.lowerFilters.empty()) SetStrings(entry, u"LowerFilters", binding.lowerFilters);
  if (!binding.classGuid.empty()) SetString(entry, u"ClassGUID", binding.classGuid);
  if (!binding.description.empty()) SetString(entry, u"DeviceDesc", binding.description);
  return STATUS_SUCCESS;
}

std::vector<std::u16string> ClassFilters(std::u16string_view classGuid, bool upper) {
  reg::Key classKey;
  if (!NT_SUCCESS(reg::OpenKey(reg::RootKey(), ControlSetPath(u"Control\\Class\\" + std::u16string(classGuid)), &classKey)))
    return {};
  return ReadStrings(classKey, upper ? u"UpperFilters" : u"LowerFilters");
}

NTSTATUS SetClassFilters(std::u16string_view classGuid, bool upper, const std::vector<std::u16string>& filters) {
  reg::Key classKey;
  NTSTATUS status = CreateAll(ControlSetPath(u"Control\\Class\\" + std::u16string(classGuid)), &classKey);
  if (!NT_SUCCESS(status)) return status;
  const char16_t* name = upper ? u"UpperFilters" : u"LowerFilters";
  if (filters.empty()) {
    reg::DeleteValue(classKey, name);
    return STATUS_SUCCESS;
  }
  SetStrings(classKey, name, filters);
  return STATUS_SUCCESS;
}

std::u16string EnumKeyPath(std::u16string_view instancePath) {
  return u"\\Registry\\" + ControlSetPath(u"Enum\\" + std::u16string(instancePath));
}

std::u16string DriverKeyPath(std::u16string_view instancePath) {
  reg::Key instance;
  if (!NT_SUCCESS(reg::OpenKey(reg::RootKey(), ControlSetPath(u"Enum\\" + std::u16string(instancePath)), &instance))) return {};
  std::u16string driver = ReadString(instance, u"Driver");
  return driver.empty() ? std::u16string() : u"\\Registry\\" + ControlSetPath(u"Control\\Class\\" + driver);
}

bool ChooseStackServices(const DeviceNode& node, StackServices* stack) {
  reg::Key instance;
  if (!NT_SUCCESS(CreateAll(ControlSetPath(u"Enum\\" + node.instancePath), &instance))) return false;
  SetStrings(instance, u"HardwareID", node.hardwareIds);
  if (!node.compatibleIds.empty()) SetStrings(instance, u"CompatibleIDs", node.compatibleIds);
  if (ReadString(instance, u"Service").empty()) {
    std::vector<std::u16string> ids = node.hardwareIds;
    Append(ids, node.compatibleIds);
    reg::Key entry = FindTableEntry(ids);
    if (entry == nullptr) return false;
    Install(instance, entry);
  }
  std::vector<std::u16string> classLower, classUpper;
  reg::Key classKey;
  std::u16string classGuid = ReadString(instance, u"ClassGUID");
  if (!classGuid.empty() && NT_SUCCESS(reg::OpenKey(reg::RootKey(), ControlSetPath(u"Control\\Class\\" + classGuid), &classKey))) {
    classLower = ReadStrings(classKey, u"LowerFilters");
    classUpper = ReadStrings(classKey, u"UpperFilters");
  }
  stack->services = ReadStrings(instance, u"LowerFilters");
  Append(stack->services, classLower);
  stack->functionIndex = stack->services.size();
  stack->services.push_back(ReadString(instance, u"Service"));
  Append(stack->services, ReadStrings(instance, u"UpperFilters"));
  Append(stack->services, classUpper);
  return true;
}

bool ReadInstanceValue(std::u16string_view instancePath, std::u16string_view name, ULONG* type, std::vector<UCHAR>* data) {
  reg::Key instance;
  if (!NT_SUCCESS(reg::OpenKey(reg::RootKey(), ControlSetPath(u"Enum\\" + std::u16string(instancePath)), &instance))) return false;
  reg::Value value;
  if (!NT_SUCCESS(reg::QueryValue(instance, name, &value))) return false;
  *type = value.type;
  *data = value.data;
  return true;
}

}  // namespace platform::kernel::pnp
