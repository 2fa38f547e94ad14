#include "power_schemes.h"

#include <cstring>
#include <random>

#include "../../base/winerror.h"
#include "../kernel32/global_memory.h"
#include "power_scheme_store.h"

using namespace platform::win32::powrprof;

namespace {

// A GUID for the caller to LocalFree; null when there is no memory.
GUID* HandOut(const GUID& guid) {
  auto* copy = static_cast<GUID*>(LocalAlloc(LMEM_FIXED, sizeof(GUID)));
  if (copy != nullptr) *copy = guid;
  return copy;
}

// A new random (version 4) identifier.
GUID NewSchemeIdentifier() {
  static std::random_device device;
  GUID guid{};
  uint32_t words[4] = {device(), device(), device(), device()};
  std::memcpy(&guid, words, sizeof guid);
  guid.Data3 = static_cast<USHORT>((guid.Data3 & 0x0FFF) | 0x4000);
  guid.Data4[0] = static_cast<UCHAR>((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}

DWORD ReadIndex(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, const char16_t* name,
                LPDWORD value) {
  if (root != nullptr || scheme == nullptr || subgroup == nullptr || setting == nullptr || value == nullptr)
    return ERROR_INVALID_PARAMETER;
  StoreKey key;
  LSTATUS status = OpenSchemeKey(*scheme, subgroup, setting, false, &key);
  if (status != ERROR_SUCCESS) return status;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  status = RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (status != ERROR_SUCCESS) return status;
  if (type != REG_DWORD || size != sizeof data) return ERROR_FILE_NOT_FOUND;
  *value = data;
  return ERROR_SUCCESS;
}

DWORD WriteIndex(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, const char16_t* name,
                 DWORD value) {
  if (root != nullptr || scheme == nullptr || subgroup == nullptr || setting == nullptr) return ERROR_INVALID_PARAMETER;
  StoreKey key;
  LSTATUS status = OpenSchemeKey(*scheme, subgroup, setting, true, &key);
  if (status != ERROR_SUCCESS) return status;
  return RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// A setting without its subgroup names nothing.
bool NamesSomething(const GUID* scheme, const GUID* subgroup, const GUID* setting) {
  return scheme != nullptr && (setting == nullptr || subgroup != nullptr);
}

DWORD ReadText(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, const char16_t* name,
               PUCHAR buffer, LPDWORD size) {
  if (root != nullptr || !NamesSomething(scheme, subgroup, setting) || size == nullptr) return ERROR_INVALID_PARAMETER;
  StoreKey key;
  LSTATUS status = OpenSchemeKey(*scheme, subgroup, setting, false, &key);
  if (status != ERROR_SUCCESS) return status;
  DWORD type = 0;
  DWORD needed = 0;
  status = RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &needed);
  if (status != ERROR_SUCCESS) return status;
  if (type != REG_SZ) return ERROR_FILE_NOT_FOUND;
  if (buffer == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  status = RegQueryValueExW(key.Get(), name, nullptr, nullptr, buffer, size);
  return status;
}

DWORD WriteText(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting, const char16_t* name,
                const UCHAR* buffer, DWORD size) {
  if (root != nullptr || !NamesSomething(scheme, subgroup, setting) || buffer == nullptr) return ERROR_INVALID_PARAMETER;
  StoreKey key;
  LSTATUS status = OpenSchemeKey(*scheme, subgroup, setting, true, &key);
  if (status != ERROR_SUCCESS) return status;
  return RegSetValueExW(key.Get(), name, 0, REG_SZ, buffer, size);
}

}  // namespace

extern "C" {

DWORD WINAPI PowerGetActiveScheme(HKEY UserRootPowerKey, GUID** ActivePolicyGuid) {
  if (UserRootPowerKey != nullptr || ActivePolicyGuid == nullptr) return ERROR_INVALID_PARAMETER;
  GUID active{};
  LSTATUS status = ReadActiveScheme(&active);
  if (status != ERROR_SUCCESS) return status;
  GUID* copy = HandOut(active);
  if (copy == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *ActivePolicyGuid = copy;
  return ERROR_SUCCESS;
}

DWORD WINAPI PowerSetActiveScheme(HKEY UserRootPowerKey, const GUID* SchemeGuid) {
  if (UserRootPowerKey != nullptr || SchemeGuid == nullptr) return ERROR_INVALID_PARAMETER;
  StoreKey scheme;
  LSTATUS status = OpenSchemeKey(*SchemeGuid, nullptr, nullptr, false, &scheme);
  if (status != ERROR_SUCCESS) return status;
  return WriteActiveScheme(*SchemeGuid);
}

DWORD WINAPI PowerReadACValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, LPDWORD AcValueIndex) {
  return ReadIndex(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"ACSettingIndex",
                   AcValueIndex);
}

DWORD WINAPI PowerReadDCValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, LPDWORD DcValueIndex) {
  return ReadIndex(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"DCSettingIndex",
                   DcValueIndex);
}

DWORD WINAPI PowerWriteACValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                             const GUID* PowerSettingGuid, DWORD AcValueIndex) {
  return WriteIndex(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"ACSettingIndex",
                    AcValueIndex);
}

DWORD WINAPI PowerWriteDCValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                             const GUID* PowerSettingGuid, DWORD DcValueIndex) {
  return WriteIndex(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"DCSettingIndex",
                    DcValueIndex);
}

DWORD WINAPI PowerDuplicateScheme(HKEY RootPowerKey, const GUID* SourceSchemeGuid, GUID** DestinationSchemeGuid) {
  if (RootPowerKey != nullptr || SourceSchemeGuid == nullptr || DestinationSchemeGuid == nullptr)
    return ERROR_INVALID_PARAMETER;
  const bool given = *DestinationSchemeGuid != nullptr;
  const GUID destination = given ? **DestinationSchemeGuid : NewSchemeIdentifier();
  GUID* handedOut = nullptr;
  if (!given && (handedOut = HandOut(destination)) == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  LSTATUS status = CopyScheme(*SourceSchemeGuid, destination);
  if (status != ERROR_SUCCESS) {
    if (handedOut != nullptr) LocalFree(handedOut);
    return status;
  }
  if (handedOut != nullptr) *DestinationSchemeGuid = handedOut;
  return ERROR_SUCCESS;
}

DWORD WINAPI PowerDeleteScheme(HKEY RootPowerKey, const GUID* SchemeGuid) {
  if (RootPowerKey != nullptr || SchemeGuid == nullptr) return ERROR_INVALID_PARAMETER;
  GUID active{};
  if (ReadActiveScheme(&active) == ERROR_SUCCESS && active == *SchemeGuid) return ERROR_ACCESS_DENIED;
  return DeleteScheme(*SchemeGuid);
}

DWORD WINAPI PowerEnumerate(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                     POWER_DATA_ACCESSOR AccessFlags, ULONG Index, UCHAR* Buffer, DWORD* BufferSize) {
  if (RootPowerKey != nullptr || BufferSize == nullptr) return ERROR_INVALID_PARAMETER;
  StoreKey key;
  LSTATUS status = ERROR_INVALID_PARAMETER;
  switch (AccessFlags) {
    case ACCESS_SCHEME:
      status = OpenStore(&key);
      break;
    case ACCESS_SUBGROUP:
      if (SchemeGuid != nullptr) status = OpenSchemeKey(*SchemeGuid, nullptr, nullptr, false, &key);
      break;
    case ACCESS_INDIVIDUAL_SETTING:
      if (SchemeGuid != nullptr && SubGroupOfPowerSettingsGuid != nullptr)
        status = OpenSchemeKey(*SchemeGuid, SubGroupOfPowerSettingsGuid, nullptr, false, &key);
      break;
    default:
      break;
  }
  if (status != ERROR_SUCCESS) return status;
  GUID found{};
  status = EnumerateGuidKey(key.Get(), Index, &found);
  if (status != ERROR_SUCCESS) return status;
  if (Buffer == nullptr) {
    *BufferSize = sizeof(GUID);
    return ERROR_SUCCESS;
  }
  if (*BufferSize < sizeof(GUID)) {
    *BufferSize = sizeof(GUID);
    return ERROR_MORE_DATA;
  }
  std::memcpy(Buffer, &found, sizeof found);
  *BufferSize = sizeof(GUID);
  return ERROR_SUCCESS;
}

DWORD WINAPI PowerReadFriendlyName(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, PUCHAR Buffer, LPDWORD BufferSize) {
  return ReadText(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"FriendlyName", Buffer,
                  BufferSize);
}

DWORD WINAPI PowerWriteFriendlyName(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                             const GUID* PowerSettingGuid, UCHAR* Buffer, DWORD BufferSize) {
  return WriteText(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"FriendlyName", Buffer,
                   BufferSize);
}

DWORD WINAPI PowerReadDescription(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                           const GUID* PowerSettingGuid, PUCHAR Buffer, LPDWORD BufferSize) {
  return ReadText(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"Description", Buffer,
                  BufferSize);
}

DWORD WINAPI PowerWriteDescription(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, UCHAR* Buffer, DWORD BufferSize) {
  return WriteText(RootPowerKey, SchemeGuid, SubGroupOfPowerSettingsGuid, PowerSettingGuid, u"Description", Buffer,
                   BufferSize);
}

}  // extern "C"
