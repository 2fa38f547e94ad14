// Where Windows 7 keeps which monitor a touch digitizer belongs to: one REG_SZ value per digitizer
// under HKLM "SOFTWARE\Microsoft\Wisp\Pen\Digimon", named by a prefix and the digitizer's device
// path, holding the monitor's device path. An administrator's programs reach the key directly; a
// standard user's go through the input service's registry proxy, which serves only the Wisp key,
// its "Pen" key and "Pen\Digimon".
#pragma once

#include <windows.h>

#include "tdit_device_interfaces.h"

namespace tdit {

constexpr size_t kMappingTextChars = 260;
constexpr WCHAR kDefaultMappingPrefix[] = u"20-";

// Whether the calling thread's token is a member of BUILTIN\Administrators.
bool TditIsAdministrator();

class TditDigitizerMapping {
 public:
  // `proxy` null: the registry functions; otherwise the proxy requests through its Control (the
  // caller keeps the proxy alive while the store is used).
  explicit TditDigitizerMapping(ITditDevice* proxy = nullptr) : m_proxy(proxy) {}

  // Makes sure the Digimon key exists: 0 or the error.
  LONG EnsureKey() const;
  // 0 when a value whose name holds `devicePath` (case-sensitive) was found: its prefix (the
  // name's part before the path, kMappingTextChars, may be null) and its monitor path (may be
  // null); non-zero otherwise.
  LONG Read(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath, size_t monitorChars) const;
  // Value "<prefix><device path>" = the monitor path with its terminator. E_INVALIDARG for an
  // empty device or monitor path.
  LONG Write(const WCHAR* prefix, const WCHAR* devicePath, const WCHAR* monitorPath) const;

 private:
  LONG EnsureKeyDirect() const;
  LONG EnsureKeyByProxy() const;
  LONG ReadDirect(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath, size_t monitorChars) const;
  LONG ReadByProxy(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath, size_t monitorChars) const;
  LONG WriteDirect(const WCHAR* name, const WCHAR* monitorPath) const;
  LONG WriteByProxy(const WCHAR* name, const WCHAR* monitorPath) const;
  LONG ProxyKey(ULONG code, const WCHAR* subkey, ULONG64* key) const;
  void ProxyCloseKey(ULONG64 key) const;
  LONG ProxyEnumValue(ULONG64 key, ULONG index, WCHAR* name, size_t nameChars) const;
  LONG ProxyQueryValue(ULONG64 key, const WCHAR* name, WCHAR* data, size_t dataChars) const;

  ITditDevice* m_proxy;
};

}  // namespace tdit
