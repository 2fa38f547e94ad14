#include "power_scheme_store.h"

#include <vector>

#include "../../base/guid_control.h"
#include "../../base/winerror.h"
#include "power_schemes.h"

namespace platform::win32::powrprof {
namespace {

constexpr const char16_t* kStorePath = u"System\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";
constexpr const char16_t* kActiveValue = u"ActivePowerScheme";

struct DefaultSetting {
  const GUID* subgroup;
  const GUID* setting;
  DWORD ac;
  DWORD dc;
};

struct DefaultScheme {
  const GUID* scheme;
  const char16_t* name;
  const char16_t* description;
  DefaultSetting settings[5];
};

const DefaultScheme kDefaultSchemes[] = {
    {&GUID_TYPICAL_POWER_SAVINGS,
     u"Balanced",
     u"Automatically balances performance with energy consumption on capable hardware.",
     {{&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_DIM_TIMEOUT, 300, 120},
      {&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_POWERDOWN_TIMEOUT, 600, 300},
      {&GUID_SLEEP_SUBGROUP, &GUID_STANDBY_TIMEOUT, 1800, 900},
      {&GUID_SLEEP_SUBGROUP, &GUID_HIBERNATE_TIMEOUT, 0, 10800},
      {&GUID_DISK_SUBGROUP, &GUID_DISK_POWERDOWN_TIMEOUT, 1200, 600}}},
    {&GUID_MIN_POWER_SAVINGS,
     u"High performance",
     u"Favors performance, but may use more energy.",
     {{&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_DIM_TIMEOUT, 600, 300},
      {&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_POWERDOWN_TIMEOUT, 900, 600},
      {&GUID_SLEEP_SUBGROUP, &GUID_STANDBY_TIMEOUT, 0, 3600},
      {&GUID_SLEEP_SUBGROUP, &GUID_HIBERNATE_TIMEOUT, 0, 10800},
      {&GUID_DISK_SUBGROUP, &GUID_DISK_POWERDOWN_TIMEOUT, 1200, 1200}}},
    {&GUID_MAX_POWER_SAVINGS,
     u"Power saver",
     u"Saves energy by reducing your computer's performance where possible.",
     {{&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_DIM_TIMEOUT, 120, 60},
      {&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_POWERDOWN_TIMEOUT, 300, 120},
      {&GUID_SLEEP_SUBGROUP, &GUID_STANDBY_TIMEOUT, 900, 600},
      {&GUID_SLEEP_SUBGROUP, &GUID_HIBERNATE_TIMEOUT, 0, 10800},
      {&GUID_DISK_SUBGROUP, &GUID_DISK_POWERDOWN_TIMEOUT, 600, 300}}},
};

LSTATUS OpenSubkey(HKEY parent, const std::u16string& name, bool create, StoreKey* key) {
  HKEY opened = nullptr;
  LSTATUS status = create ? RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr)
                          : RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &opened);
  if (status == ERROR_SUCCESS) *key = StoreKey(opened);
  return status;
}

LSTATUS SetText(HKEY key, const char16_t* name, const char16_t* text) {
  std::u16string value = text;
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

LSTATUS SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void WriteDefaultSchemes(HKEY store) {
  for (const DefaultScheme& d : kDefaultSchemes) {
    StoreKey scheme;
    if (OpenSubkey(store, GuidKeyName(*d.scheme), true, &scheme) != ERROR_SUCCESS) continue;
    SetText(scheme.Get(), u"FriendlyName", d.name);
    SetText(scheme.Get(), u"Description", d.description);
    for (const DefaultSetting& s : d.settings) {
      StoreKey setting;
      if (OpenSubkey(scheme.Get(), GuidKeyName(*s.subgroup) + u"\\" + GuidKeyName(*s.setting), true, &setting) !=
          ERROR_SUCCESS)
        continue;
      SetDword(setting.Get(), u"ACSettingIndex", s.ac);
      SetDword(setting.Get(), u"DCSettingIndex", s.dc);
    }
  }
  SetText(store, kActiveValue, GuidKeyName(GUID_TYPICAL_POWER_SAVINGS).c_str());
}

// The names of the subkeys of `key`, in the registry's order.
std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

LSTATUS CopyTree(HKEY from, HKEY to) {
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD nameLength = 256;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegEnumValueW(from, i, name, &nameLength, nullptr, &type, nullptr, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    std::vector<BYTE> data(size + 1);
    nameLength = 256;
    if (status == ERROR_SUCCESS) status = RegEnumValueW(from, i, name, &nameLength, nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(to, name, 0, type, data.data(), size);
    if (status != ERROR_SUCCESS) return status;
  }
  for (const std::u16string& name : SubkeyNames(from)) {
    StoreKey source, copy;
    LSTATUS status = OpenSubkey(from, name, false, &source);
    if (status == ERROR_SUCCESS) status = OpenSubkey(to, name, true, &copy);
    if (status == ERROR_SUCCESS) status = CopyTree(source.Get(), copy.Get());
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

LSTATUS DeleteTree(HKEY parent, const std::u16string& name) {
  {
    StoreKey key;
    LSTATUS status = OpenSubkey(parent, name, false, &key);
    if (status != ERROR_SUCCESS) return status;
    for (const std::u16string& child : SubkeyNames(key.Get())) {
      status = DeleteTree(key.Get(), child);
      if (status != ERROR_SUCCESS) return status;
    }
  }
  return RegDeleteKeyW(parent, name.c_str());
}

}  // namespace

StoreKey::~StoreKey() {
  if (key_ != nullptr) RegCloseKey(key_);
}

StoreKey& StoreKey::operator=(StoreKey&& other) noexcept {
  if (this != &other) {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = other.key_;
    other.key_ = nullptr;
  }
  return *this;
}

std::u16string GuidKeyName(const GUID& guid) { return FormatGuid(guid); }

LSTATUS OpenStore(StoreKey* store) {
  LSTATUS status = OpenSubkey(HKEY_LOCAL_MACHINE, kStorePath, false, store);
  if (status != ERROR_FILE_NOT_FOUND) return status;
  status = OpenSubkey(HKEY_LOCAL_MACHINE, kStorePath, true, store);
  if (status == ERROR_SUCCESS) WriteDefaultSchemes(store->Get());
  return status;
}

LSTATUS OpenSchemeKey(const GUID& scheme, const GUID* subgroup, const GUID* setting, bool create, StoreKey* key) {
  StoreKey store;
  LSTATUS status = OpenStore(&store);
  if (status != ERROR_SUCCESS) return status;
  StoreKey schemeKey;
  status = OpenSubkey(store.Get(), GuidKeyName(scheme), false, &schemeKey);
  if (status != ERROR_SUCCESS || subgroup == nullptr) {
    *key = std::move(schemeKey);
    return status;
  }
  std::u16string below = GuidKeyName(*subgroup);
  if (setting != nullptr) below += u"\\" + GuidKeyName(*setting);
  return OpenSubkey(schemeKey.Get(), below, create, key);
}

LSTATUS ReadActiveScheme(GUID* scheme) {
  StoreKey store;
  LSTATUS status = OpenStore(&store);
  if (status != ERROR_SUCCESS) return status;
  WCHAR text[64] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  DWORD type = 0;
  status = RegQueryValueExW(store.Get(), kActiveValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  if (status != ERROR_SUCCESS) return status;
  std::u16string_view name(text, size / sizeof(WCHAR));
  if (!name.empty() && name.back() == u'\0') name.remove_suffix(1);
  return type == REG_SZ && ParseGuid(name, *scheme) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS WriteActiveScheme(const GUID& scheme) {
  StoreKey store;
  LSTATUS status = OpenStore(&store);
  if (status != ERROR_SUCCESS) return status;
  return SetText(store.Get(), kActiveValue, GuidKeyName(scheme).c_str());
}

LSTATUS CopyScheme(const GUID& source, const GUID& destination) {
  StoreKey store;
  LSTATUS status = OpenStore(&store);
  if (status != ERROR_SUCCESS) return status;
  StoreKey from, to;
  status = OpenSubkey(store.Get(), GuidKeyName(source), false, &from);
  if (status != ERROR_SUCCESS) return status;
  if (OpenSubkey(store.Get(), GuidKeyName(destination), false, &to) == ERROR_SUCCESS) return ERROR_ALREADY_EXISTS;
  status = OpenSubkey(store.Get(), GuidKeyName(destination), true, &to);
  if (status == ERROR_SUCCESS) status = CopyTree(from.Get(), to.Get());
  return status;
}

LSTATUS DeleteScheme(const GUID& scheme) {
  StoreKey store;
  LSTATUS status = OpenStore(&store);
  if (status != ERROR_SUCCESS) return status;
  return DeleteTree(store.Get(), GuidKeyName(scheme));
}

LSTATUS EnumerateGuidKey(HKEY key, ULONG index, GUID* guid) {
  ULONG seen = 0;
  for (const std::u16string& name : SubkeyNames(key)) {
    GUID parsed{};
    if (!ParseGuid(name, parsed)) continue;
    if (seen++ == index) {
      *guid = parsed;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_NO_MORE_ITEMS;
}

}  // namespace platform::win32::powrprof
