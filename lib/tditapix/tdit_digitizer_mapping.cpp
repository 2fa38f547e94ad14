#include "tdit_digitizer_mapping.h"

#include <strsafe.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "tdit_service_ioctl.h"

namespace tdit {
namespace {

constexpr WCHAR kWispKey[] = u"SOFTWARE\\Microsoft\\Wisp";
constexpr WCHAR kPenKey[] = u"SOFTWARE\\Microsoft\\Wisp\\Pen";
constexpr WCHAR kDigimonKey[] = u"SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon";

// The proxy's buffers: a key request of 536 bytes, an enumeration of 1048, a query of 2068, and a
// value's name area and data area of 1024 bytes each.
constexpr ULONG kKeyRequestBytes = 536;
constexpr ULONG kKeyNameChars = 260;
constexpr ULONG kEnumRequestBytes = 1048;
constexpr ULONG kQueryRequestBytes = 2068;
constexpr ULONG kAreaBytes = 1024;
constexpr ULONG kValueNameOffset = 20;
constexpr ULONG kValueDataOffset = kValueNameOffset + kAreaBytes;

template <typename Value>
void Put(std::vector<BYTE>* buffer, size_t offset, Value value) {
  std::memcpy(buffer->data() + offset, &value, sizeof value);
}

template <typename Value>
Value Get(const std::vector<BYTE>& buffer, size_t offset) {
  Value value{};
  std::memcpy(&value, buffer.data() + offset, sizeof value);
  return value;
}

void PutText(std::vector<BYTE>* buffer, size_t offset, const WCHAR* text, size_t maxChars) {
  const size_t chars = std::u16string_view(text).size();
  std::memcpy(buffer->data() + offset, text, (chars < maxChars - 1 ? chars : maxChars - 1) * sizeof(WCHAR));
}

// Copies at most `bytes` bytes of UTF-16 text into `out` (outChars with its terminator).
void TakeText(const BYTE* text, size_t bytes, WCHAR* out, size_t outChars) {
  size_t chars = bytes / sizeof(WCHAR);
  if (chars >= outChars) chars = outChars - 1;
  std::memcpy(out, text, chars * sizeof(WCHAR));
  out[chars] = 0;
}

// The part of `name` before `devicePath`, when the name holds it (case-sensitive).
bool SplitName(const WCHAR* name, const WCHAR* devicePath, WCHAR* prefix) {
  const std::u16string_view text(name);
  const size_t at = text.find(std::u16string_view(devicePath));
  if (at == std::u16string_view::npos) return false;
  if (prefix != nullptr) {
    const size_t chars = at < kMappingTextChars - 1 ? at : kMappingTextChars - 1;
    std::memcpy(prefix, name, chars * sizeof(WCHAR));
    prefix[chars] = 0;
  }
  return true;
}

bool IsEmpty(const WCHAR* text) { return text == nullptr || text[0] == 0; }

}  // namespace

bool TditIsAdministrator() {
  using CheckMembership = decltype(&CheckTokenMembership);
  HMODULE advapi32 = LoadLibraryW(u"advapi32.dll");
  if (advapi32 == nullptr) return false;
  auto check = reinterpret_cast<CheckMembership>(
      reinterpret_cast<void (*)()>(GetProcAddress(advapi32, "CheckTokenMembership")));
  bool member = false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (check != nullptr && AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                                   0, 0, 0, 0, &administrators)) {
    BOOL isMember = FALSE;
    member = check(nullptr, administrators, &isMember) && isMember;
    FreeSid(administrators);
  }
  FreeLibrary(advapi32);
  return member;
}

LONG TditDigitizerMapping::EnsureKey() const { return m_proxy != nullptr ? EnsureKeyByProxy() : EnsureKeyDirect(); }

LONG TditDigitizerMapping::Read(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath, size_t monitorChars) const {
  if (IsEmpty(devicePath)) return ERROR_INVALID_PARAMETER;
  return m_proxy != nullptr ? ReadByProxy(devicePath, prefix, monitorPath, monitorChars)
                            : ReadDirect(devicePath, prefix, monitorPath, monitorChars);
}

LONG TditDigitizerMapping::Write(const WCHAR* prefix, const WCHAR* devicePath, const WCHAR* monitorPath) const {
  if (IsEmpty(devicePath) || IsEmpty(monitorPath)) return E_INVALIDARG;
  WCHAR name[2 * kMappingTextChars] = {};
  if (IsEmpty(prefix)) {
    StringCchCopyW(name, 2 * kMappingTextChars, devicePath);
  } else {
    StringCchPrintfW(name, 2 * kMappingTextChars, u"%s%s", prefix, devicePath);
  }
  return m_proxy != nullptr ? WriteByProxy(name, monitorPath) : WriteDirect(name, monitorPath);
}

// ---- the registry functions ----

LONG TditDigitizerMapping::EnsureKeyDirect() const {
  HKEY digimon = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDigimonKey, 0, KEY_ALL_ACCESS, &digimon) == ERROR_SUCCESS) {
    RegCloseKey(digimon);
    return ERROR_SUCCESS;
  }
  HKEY wisp = nullptr;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWispKey, 0, KEY_ALL_ACCESS, &wisp);
  if (error != ERROR_SUCCESS) {
    error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWispKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &wisp, nullptr);
  }
  if (error != ERROR_SUCCESS) return error;
  HKEY pen = nullptr;
  error = RegCreateKeyExW(wisp, u"Pen", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &pen, nullptr);
  if (error == ERROR_SUCCESS) {
    error = RegCreateKeyExW(pen, u"Digimon", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &digimon, nullptr);
    if (error == ERROR_SUCCESS) RegCloseKey(digimon);
    RegCloseKey(pen);
  }
  RegCloseKey(wisp);
  return error;
}

LONG TditDigitizerMapping::ReadDirect(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath,
                                      size_t monitorChars) const {
  HKEY digimon = nullptr;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDigimonKey, 0, KEY_READ, &digimon);
  if (error != ERROR_SUCCESS) return error;
  LONG result = ERROR_FILE_NOT_FOUND;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kAreaBytes / sizeof(WCHAR) + 1] = {};
    BYTE data[kAreaBytes + sizeof(WCHAR)] = {};
    DWORD nameChars = kAreaBytes / sizeof(WCHAR);
    DWORD dataBytes = kAreaBytes;
    DWORD type = 0;
    if (RegEnumValueW(digimon, index, name, &nameChars, nullptr, &type, data, &dataBytes) != ERROR_SUCCESS) break;
    if (!SplitName(name, devicePath, prefix)) continue;
    if (monitorPath != nullptr && monitorChars != 0) TakeText(data, dataBytes, monitorPath, monitorChars);
    result = ERROR_SUCCESS;
    break;
  }
  RegCloseKey(digimon);
  return result;
}

LONG TditDigitizerMapping::WriteDirect(const WCHAR* name, const WCHAR* monitorPath) const {
  HKEY digimon = nullptr;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDigimonKey, 0, KEY_WRITE, &digimon);
  if (error != ERROR_SUCCESS) return error;
  const DWORD bytes = static_cast<DWORD>((std::u16string_view(monitorPath).size() + 1) * sizeof(WCHAR));
  error = RegSetValueExW(digimon, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(monitorPath), bytes);
  if (error == ERROR_SUCCESS) RegFlushKey(digimon);
  RegCloseKey(digimon);
  return error;
}

// ---- the input service's registry proxy ----

LONG TditDigitizerMapping::ProxyKey(ULONG code, const WCHAR* subkey, ULONG64* key) const {
  std::vector<BYTE> request(kKeyRequestBytes, 0);
  Put<ULONG>(&request, 8, kKeyNameChars);
  WCHAR name[kKeyNameChars] = {};
  StringCchPrintfW(name, kKeyNameChars, u"\\Registry\\Machine\\%s", subkey);
  PutText(&request, 16, name, kKeyNameChars);
  const HRESULT hr = m_proxy->Control(code, request.data(), kKeyRequestBytes, request.data(), kKeyRequestBytes);
  if (hr != S_OK) return hr;
  *key = Get<ULONG64>(request, 0);
  return ERROR_SUCCESS;
}

void TditDigitizerMapping::ProxyCloseKey(ULONG64 key) const {
  m_proxy->Control(IOCTL_TDIT_REG_CLOSE_KEY, &key, sizeof key, nullptr, 0);
}

LONG TditDigitizerMapping::EnsureKeyByProxy() const {
  ULONG64 key = 0;
  if (ProxyKey(IOCTL_TDIT_REG_OPEN_KEY, kDigimonKey, &key) == ERROR_SUCCESS) {
    ProxyCloseKey(key);
    return ERROR_SUCCESS;
  }
  LONG error = ProxyKey(IOCTL_TDIT_REG_OPEN_KEY, kWispKey, &key);
  if (error != ERROR_SUCCESS) error = ProxyKey(IOCTL_TDIT_REG_CREATE_KEY, kWispKey, &key);
  if (error != ERROR_SUCCESS) return error;
  ProxyCloseKey(key);
  for (const WCHAR* subkey : {kPenKey, kDigimonKey}) {
    error = ProxyKey(IOCTL_TDIT_REG_CREATE_KEY, subkey, &key);
    if (error != ERROR_SUCCESS) return error;
    ProxyCloseKey(key);
  }
  return ERROR_SUCCESS;
}

LONG TditDigitizerMapping::ProxyEnumValue(ULONG64 key, ULONG index, WCHAR* name, size_t nameChars) const {
  std::vector<BYTE> request(kEnumRequestBytes, 0);
  Put(&request, 0, key);
  Put(&request, 8, index);
  Put<ULONG>(&request, 20, kAreaBytes);
  const HRESULT hr = m_proxy->Control(IOCTL_TDIT_REG_ENUM_VALUE, request.data(), kEnumRequestBytes,
                                      request.data(), kEnumRequestBytes);
  if (hr != S_OK) return hr;
  ULONG bytes = Get<ULONG>(request, 16);
  if (bytes > kAreaBytes) bytes = kAreaBytes;
  TakeText(request.data() + 24, bytes, name, nameChars);
  return ERROR_SUCCESS;
}

LONG TditDigitizerMapping::ProxyQueryValue(ULONG64 key, const WCHAR* name, WCHAR* data, size_t dataChars) const {
  std::vector<BYTE> request(kQueryRequestBytes, 0);
  Put(&request, 0, key);
  Put<ULONG>(&request, 8, kAreaBytes);
  Put<ULONG>(&request, 16, kAreaBytes);
  PutText(&request, kValueNameOffset, name, kAreaBytes / sizeof(WCHAR));
  const HRESULT hr = m_proxy->Control(IOCTL_TDIT_REG_QUERY_VALUE, request.data(), kQueryRequestBytes,
                                      request.data(), kQueryRequestBytes);
  if (hr != S_OK) return hr;
  ULONG bytes = Get<ULONG>(request, 12);
  if (bytes > kAreaBytes) bytes = kAreaBytes;
  TakeText(request.data() + kValueDataOffset, bytes, data, dataChars);
  return ERROR_SUCCESS;
}

LONG TditDigitizerMapping::ReadByProxy(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath,
                                       size_t monitorChars) const {
  ULONG64 key = 0;
  LONG error = ProxyKey(IOCTL_TDIT_REG_OPEN_KEY, kDigimonKey, &key);
  if (error != ERROR_SUCCESS) return error;
  LONG result = ERROR_FILE_NOT_FOUND;
  for (ULONG index = 0;; ++index) {
    WCHAR name[kAreaBytes / sizeof(WCHAR) + 1] = {};
    if (ProxyEnumValue(key, index, name, kAreaBytes / sizeof(WCHAR) + 1) != ERROR_SUCCESS) break;
    if (!SplitName(name, devicePath, nullptr)) continue;
    if (monitorPath != nullptr && monitorChars != 0 &&
        ProxyQueryValue(key, name, monitorPath, monitorChars) != ERROR_SUCCESS) {
      continue;
    }
    SplitName(name, devicePath, prefix);
    result = ERROR_SUCCESS;
    break;
  }
  ProxyCloseKey(key);
  return result;
}

LONG TditDigitizerMapping::WriteByProxy(const WCHAR* name, const WCHAR* monitorPath) const {
  ULONG64 key = 0;
  LONG error = ProxyKey(IOCTL_TDIT_REG_OPEN_KEY, kDigimonKey, &key);
  if (error != ERROR_SUCCESS) return error;
  const ULONG dataBytes = static_cast<ULONG>((std::u16string_view(monitorPath).size() + 1) * sizeof(WCHAR));
  const ULONG requestBytes = (dataBytes + kValueDataOffset + 3) & ~3u;
  std::vector<BYTE> request(requestBytes, 0);
  Put(&request, 0, key);
  Put<ULONG>(&request, 8, REG_SZ);
  Put<ULONG>(&request, 12, kAreaBytes);
  Put(&request, 16, dataBytes);
  PutText(&request, kValueNameOffset, name, kAreaBytes / sizeof(WCHAR));
  std::memcpy(request.data() + kValueDataOffset, monitorPath, dataBytes);
  error = m_proxy->Control(IOCTL_TDIT_REG_SET_VALUE, request.data(), requestBytes, nullptr, 0);
  if (error == ERROR_SUCCESS) m_proxy->Control(IOCTL_TDIT_REG_FLUSH_KEY, &key, sizeof key, nullptr, 0);
  ProxyCloseKey(key);
  return error;
}

}  // namespace tdit
