#include "device_info_set.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../base/guid_control.h"
#include "../../base/string_list.h"
#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/pnp_syscalls.h"
#include "../advapi32/registry_api.h"
#include "../cfgmgr32/config_manager_control.h"
#include "../kernel32/handle_table.h"
#include "../kernel32/last_error.h"

namespace {

using platform::win32::HandleTable;

constexpr char16_t kEnumKey[] = u"SYSTEM\\CurrentControlSet\\Enum";
// Devices without a ClassGUID value belong to the Unknown class.
DEFINE_GUID(kUnknownClass, 0x4d36e97e, 0xe325, 0x11ce, 0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18);
constexpr DWORD kKnownFlags = DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE;
constexpr DWORD kDetailHeader = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);

struct Device {
  std::u16string id;
  GUID setupClass{};
  std::optional<SP_PROPCHANGE_PARAMS> propertyChange;
};

struct Interface {
  std::u16string name;  // the kernel's "\??\..." form
  GUID interfaceClass{};
  DWORD flags = 0;
  size_t device = 0;  // index in the set's devices
};

class DeviceInfoSet : public platform::win32::HandleObject {
 public:
  const char* TypeName() const override { return "device information set"; }
  // Tells this set's members from another set's in the Reserved fields.
  const ULONG_PTR serial = NextSerial();
  std::vector<Device> devices;
  std::vector<Interface> interfaces;
  std::optional<SP_PROPCHANGE_PARAMS> propertyChange;  // for the devices without their own

  // A token holds the set's serial in its upper half and the member's index + 1 in its lower half
  // (16 bits each where ULONG_PTR is 32 bits wide).
  static constexpr unsigned kIndexBits = sizeof(ULONG_PTR) * 4;
  static constexpr ULONG_PTR kIndexMask = (ULONG_PTR{1} << kIndexBits) - 1;
  ULONG_PTR TokenOf(size_t index) const { return (serial & kIndexMask) << kIndexBits | (index + 1); }
  // The index a token names in this set, or -1.
  ptrdiff_t IndexOf(ULONG_PTR token, size_t count) const {
    const ULONG_PTR member = token & kIndexMask;
    if (token >> kIndexBits != (serial & kIndexMask) || member == 0 || member > count) return -1;
    return static_cast<ptrdiff_t>(member - 1);
  }

 private:
  static ULONG_PTR NextSerial() {
    static std::atomic<ULONG_PTR> next{1};
    return next++;
  }
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::shared_ptr<DeviceInfoSet> SetOf(HDEVINFO handle) {
  auto set = HandleTable::Get<DeviceInfoSet>(handle);
  if (!set) SetLastError(ERROR_INVALID_HANDLE);
  return set;
}

bool Same(std::u16string_view a, std::u16string_view b) { return platform::CompareTextInsensitive(a, b) == 0; }

std::u16string_view EnumeratorOf(std::u16string_view id) { return id.substr(0, id.find(u'\\')); }

// A list the kernel hands out, asked for its size first.
template <class Call>
std::vector<std::u16string> KernelList(Call call) {
  ULONG required = 0;
  std::vector<WCHAR> buffer(256);
  NTSTATUS status;
  while ((status = call(buffer.data(), static_cast<ULONG>(buffer.size()), &required)) == STATUS_BUFFER_TOO_SMALL)
    buffer.resize(required);
  if (!NT_SUCCESS(status)) return {};
  return platform::SplitStrings(std::u16string_view(buffer.data(), buffer.size()));
}

// A value of the device's instance key; false when it has none.
bool ReadInstanceValue(const std::u16string& id, const char16_t* name, DWORD* type, std::vector<BYTE>* data) {
  HKEY key = nullptr;
  std::u16string path = std::u16string(kEnumKey) + u"\\" + id;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  LSTATUS result = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    data->resize(size);
    result = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    data->resize(size);
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

GUID SetupClassOf(const std::u16string& id) {
  DWORD type = 0;
  std::vector<BYTE> data;
  GUID guid = kUnknownClass;
  if (ReadInstanceValue(id, u"ClassGUID", &type, &data) && type == REG_SZ) {
    std::u16string text(data.size() / sizeof(WCHAR), u'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(WCHAR));
    platform::ParseGuid(std::u16string_view(text.c_str()), guid);
  }
  return guid;
}

// The subkeys of an open key, by name.
std::vector<std::u16string> SubkeysOf(HKEY key) {
  std::vector<std::u16string> names;
  WCHAR name[256];
  DWORD length = 256;
  for (DWORD i = 0; RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    names.emplace_back(name, length);
    length = 256;
  }
  return names;
}

// Every instance id under the registry's Enum key: enumerator\device\instance.
std::vector<std::u16string> RegisteredInstanceIds() {
  std::vector<std::u16string> ids;
  std::vector<std::u16string> level = {u""};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::u16string> next;
    for (const std::u16string& prefix : level) {
      HKEY key = nullptr;
      std::u16string path = std::u16string(kEnumKey) + (prefix.empty() ? u"" : u"\\" + prefix);
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
      for (const std::u16string& sub : SubkeysOf(key)) next.push_back(prefix.empty() ? sub : prefix + u"\\" + sub);
      RegCloseKey(key);
    }
    level = std::move(next);
  }
  return level;
}

size_t AddDevice(DeviceInfoSet& set, const std::u16string& id) {
  for (size_t i = 0; i < set.devices.size(); ++i)
    if (Same(set.devices[i].id, id)) return i;
  set.devices.push_back(Device{id, SetupClassOf(id), std::nullopt});
  return set.devices.size() - 1;
}

void CollectInterfaces(DeviceInfoSet& set, const GUID* interfaceClass, std::u16string_view enumerator, bool presentOnly) {
  const ULONG flags = presentOnly ? 0 : DEVICE_INTERFACE_INCLUDE_NONACTIVE;
  for (const std::u16string& name : KernelList([&](WCHAR* b, ULONG n, PULONG r) {
         return NtGetDeviceInterfaceList(interfaceClass, nullptr, flags, b, n, r);
       })) {
    PNP_INTERFACE_INFORMATION info;
    if (!NT_SUCCESS(NtQueryDeviceInterface(name.c_str(), &info))) continue;  // gone meanwhile
    std::u16string device(platform::TextView(info.DeviceInstanceId, PNP_MAX_DEVICE_ID_LENGTH + 1));
    if (!enumerator.empty() && !Same(device, enumerator) && !Same(EnumeratorOf(device), enumerator)) continue;
    DWORD spFlags = (info.Flags & PNP_INTERFACE_ACTIVE) != 0 ? SPINT_ACTIVE : 0;
    set.interfaces.push_back(Interface{name, info.InterfaceClassGuid, spFlags, AddDevice(set, device)});
  }
}

void CollectDevices(DeviceInfoSet& set, const GUID* setupClass, std::u16string_view enumerator, bool presentOnly) {
  std::vector<std::u16string> ids = KernelList(NtGetDeviceInstanceList);
  if (!presentOnly)
    for (const std::u16string& id : RegisteredInstanceIds())
      if (std::none_of(ids.begin(), ids.end(), [&](const std::u16string& present) { return Same(present, id); }))
        ids.push_back(id);
  for (const std::u16string& id : ids) {
    if (!enumerator.empty() && !Same(EnumeratorOf(id), enumerator)) continue;
    if (setupClass != nullptr && SetupClassOf(id) != *setupClass) continue;
    AddDevice(set, id);
  }
}

void FillDeviceData(const DeviceInfoSet& set, size_t index, SP_DEVINFO_DATA* data) {
  data->ClassGuid = set.devices[index].setupClass;
  data->DevInst = platform::win32::DevInstOf(set.devices[index].id);
  data->Reserved = set.TokenOf(index);
}

// The device a caller's SP_DEVINFO_DATA names in `set`, or -1 with the last error set.
ptrdiff_t DeviceIndexOf(const DeviceInfoSet& set, const SP_DEVINFO_DATA* data) {
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  ptrdiff_t index = set.IndexOf(data->Reserved, set.devices.size());
  if (index < 0) SetLastError(ERROR_INVALID_PARAMETER);
  return index;
}

std::u16string DevicePathOf(const std::u16string& name) {
  return name.starts_with(u"\\??\\") ? u"\\\\?\\" + name.substr(4) : name;
}

struct PropertyName {
  DWORD property;
  const char16_t* value;
};

constexpr PropertyName kInstanceValues[] = {
    {SPDRP_DEVICEDESC, u"DeviceDesc"},      {SPDRP_HARDWAREID, u"HardwareID"},
    {SPDRP_COMPATIBLEIDS, u"CompatibleIDs"}, {SPDRP_SERVICE, u"Service"},
    {SPDRP_CLASS, u"Class"},                {SPDRP_CLASSGUID, u"ClassGUID"},
    {SPDRP_DRIVER, u"Driver"},              {SPDRP_CONFIGFLAGS, u"ConfigFlags"},
    {SPDRP_MFG, u"Mfg"},                    {SPDRP_FRIENDLYNAME, u"FriendlyName"},
    {SPDRP_LOCATION_INFORMATION, u"LocationInformation"},
    {SPDRP_UPPERFILTERS, u"UpperFilters"},  {SPDRP_LOWERFILTERS, u"LowerFilters"},
};

// The property's type and bytes; false when the device does not have it.
bool PropertyOf(const std::u16string& id, DWORD property, DWORD* type, std::vector<BYTE>* data) {
  if (property == SPDRP_ENUMERATOR_NAME) {
    std::u16string text(EnumeratorOf(id));
    *type = REG_SZ;
    data->resize((text.size() + 1) * sizeof(WCHAR));
    std::memcpy(data->data(), text.c_str(), data->size());
    return true;
  }
  for (const PropertyName& entry : kInstanceValues)
    if (entry.property == property) return ReadInstanceValue(id, entry.value, type, data);
  return false;
}

}  // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags) {
  UNREFERENCED_PARAMETER(hwndParent);
  if ((Flags & ~kKnownFlags) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return INVALID_HANDLE_VALUE;
  }
  const bool allClasses = (Flags & DIGCF_ALLCLASSES) != 0;
  if (ClassGuid == nullptr && !allClasses) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const GUID* selected = allClasses ? nullptr : ClassGuid;
  const std::u16string enumerator(platform::TextView(Enumerator, PNP_MAX_DEVICE_ID_LENGTH + 1));
  const bool presentOnly = (Flags & DIGCF_PRESENT) != 0;
  auto set = std::make_shared<DeviceInfoSet>();
  if ((Flags & DIGCF_DEVICEINTERFACE) != 0)
    CollectInterfaces(*set, selected, enumerator, presentOnly);
  else
    CollectDevices(*set, selected, enumerator, presentOnly);
  return HandleTable::Insert(std::move(set));
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (!SetOf(DeviceInfoSet)) return FALSE;
  HandleTable::Close(DeviceInfoSet);
  return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return FALSE;
  if (DeviceInfoData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (MemberIndex >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
  FillDeviceData(*set, MemberIndex, DeviceInfoData);
  return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, const GUID* InterfaceClassGuid,
                                 DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return FALSE;
  if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  ptrdiff_t device = -1;
  if (DeviceInfoData != nullptr && (device = DeviceIndexOf(*set, DeviceInfoData)) < 0) return FALSE;
  DWORD seen = 0;
  for (size_t i = 0; i < set->interfaces.size(); ++i) {
    const Interface& candidate = set->interfaces[i];
    if (candidate.interfaceClass != *InterfaceClassGuid) continue;
    if (device >= 0 && candidate.device != static_cast<size_t>(device)) continue;
    if (seen++ < MemberIndex) continue;
    DeviceInterfaceData->InterfaceClassGuid = candidate.interfaceClass;
    DeviceInterfaceData->Flags = candidate.flags;
    DeviceInterfaceData->Reserved = set->TokenOf(i);
    return TRUE;
  }
  return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return FALSE;
  if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return Fail(ERROR_INVALID_PARAMETER);
  ptrdiff_t index = set->IndexOf(DeviceInterfaceData->Reserved, set->interfaces.size());
  if (index < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInterfaceDetailData == nullptr ? DeviceInterfaceDetailDataSize != 0
                                           : DeviceInterfaceDetailDataSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ||
                                                 DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
    return Fail(ERROR_INVALID_USER_BUFFER);
  if (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);

  const Interface& found = set->interfaces[static_cast<size_t>(index)];
  const std::u16string path = DevicePathOf(found.name);
  const DWORD required = kDetailHeader + static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR));
  if (RequiredSize != nullptr) *RequiredSize = required;
  if (DeviceInfoData != nullptr) FillDeviceData(*set, found.device, DeviceInfoData);
  if (DeviceInterfaceDetailData == nullptr || DeviceInterfaceDetailDataSize < required)
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return FALSE;
  ptrdiff_t device = DeviceIndexOf(*set, DeviceInfoData);
  if (device < 0) return FALSE;
  if (Property >= SPDRP_MAXIMUM_PROPERTY) return Fail(ERROR_INVALID_REG_PROPERTY);
  if (PropertyBuffer == nullptr && PropertyBufferSize != 0) return Fail(ERROR_INVALID_USER_BUFFER);
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!PropertyOf(set->devices[static_cast<size_t>(device)].id, Property, &type, &data)) return Fail(ERROR_INVALID_DATA);
  if (PropertyRegDataType != nullptr) *PropertyRegDataType = type;
  if (RequiredSize != nullptr) *RequiredSize = static_cast<DWORD>(data.size());
  if (PropertyBufferSize < data.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(data.begin(), data.end(), PropertyBuffer);
  return TRUE;
}

}  // extern "C"

namespace {

// The kernel's answer to a state change as setup's error.
BOOL StateChanged(NTSTATUS status) {
  if (NT_SUCCESS(status)) return TRUE;
  if (status == STATUS_PRIVILEGE_NOT_HELD) return Fail(ERROR_ACCESS_DENIED);
  if (status == STATUS_NO_SUCH_DEVICE) return Fail(ERROR_NO_SUCH_DEVINST);
  return Fail(ERROR_NOT_DISABLEABLE);
}

BOOL ChangeState(const std::u16string& device, DWORD stateChange) {
  if (stateChange == DICS_ENABLE) return StateChanged(NtSetDeviceInstanceState(device.c_str(), 1));
  if (!StateChanged(NtSetDeviceInstanceState(device.c_str(), 0))) return FALSE;
  return stateChange == DICS_DISABLE || StateChanged(NtSetDeviceInstanceState(device.c_str(), 1));
}

}  // namespace

extern "C" {

BOOL WINAPI SetupDiSetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams, DWORD ClassInstallParamsSize) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return FALSE;
  ptrdiff_t device = -1;
  if (DeviceInfoData != nullptr && (device = DeviceIndexOf(*set, DeviceInfoData)) < 0) return FALSE;
  std::optional<SP_PROPCHANGE_PARAMS>& kept = device < 0 ? set->propertyChange : set->devices[device].propertyChange;
  if (ClassInstallParams == nullptr) {
    kept.reset();
    return TRUE;
  }
  if (ClassInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (ClassInstallParams->InstallFunction != DIF_PROPERTYCHANGE || ClassInstallParamsSize != sizeof(SP_PROPCHANGE_PARAMS))
    return Fail(ERROR_INVALID_PARAMETER);
  SP_PROPCHANGE_PARAMS params;
  std::memcpy(&params, ClassInstallParams, sizeof params);
  if (params.StateChange < DICS_ENABLE || params.StateChange > DICS_PROPCHANGE) return Fail(ERROR_INVALID_PARAMETER);
  kept = params;
  return TRUE;
}

BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return FALSE;
  if (InstallFunction != DIF_PROPERTYCHANGE) return Fail(ERROR_DI_DO_DEFAULT);
  ptrdiff_t device = DeviceIndexOf(*set, DeviceInfoData);
  if (device < 0) return FALSE;
  const std::optional<SP_PROPCHANGE_PARAMS>& params =
      set->devices[device].propertyChange ? set->devices[device].propertyChange : set->propertyChange;
  if (!params) return Fail(ERROR_NO_CLASSINSTALL_PARAMS);
  return ChangeState(set->devices[device].id, params->StateChange);
}

BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams) {
  auto set = SetOf(DeviceInfoSet);
  if (!set) return FALSE;
  if (DeviceInfoData != nullptr && DeviceIndexOf(*set, DeviceInfoData) < 0) return FALSE;
  if (DeviceInstallParams == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInstallParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) return Fail(ERROR_INVALID_USER_BUFFER);
  *DeviceInstallParams = SP_DEVINSTALL_PARAMS_W{};
  DeviceInstallParams->cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
  return TRUE;
}
}
