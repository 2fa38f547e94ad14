#include "guid_strings.h"

#include <cstring>
#include <random>
#include <string>

#include "../../base/guid_control.h"
#include "../advapi32/registry_api.h"
#include "task_memory.h"

namespace {

size_t TextLength(LPCOLESTR text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

HRESULT CopyToTaskMemory(const std::u16string& text, LPOLESTR* out) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  *out = copy;
  return S_OK;
}

// The default value of an HKCR key as text, or nothing.
bool ReadClassesRootText(const std::u16string& keyPath, std::u16string& text) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR value[260] = {};
  DWORD size = sizeof value - sizeof(WCHAR);
  DWORD type = 0;
  LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  text.assign(value, size / sizeof(WCHAR));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return true;
}

}  // namespace

extern "C" HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (lpsz == nullptr || pclsid == nullptr) return E_INVALIDARG;
  *pclsid = CLSID_NULL;
  if (platform::ParseGuid(std::u16string_view(lpsz, TextLength(lpsz)), *pclsid)) return S_OK;
  if (lpsz[0] == u'{') return CO_E_CLASSSTRING;  // a braced form that does not parse is no ProgID
  return CLSIDFromProgID(lpsz, pclsid);
}

extern "C" HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpsz == nullptr || lpiid == nullptr) return E_INVALIDARG;
  *lpiid = IID_NULL;
  return platform::ParseGuid(std::u16string_view(lpsz, TextLength(lpsz)), *lpiid) ? S_OK : E_INVALIDARG;
}

extern "C" HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (lplpsz == nullptr) return E_INVALIDARG;
  *lplpsz = nullptr;
  return CopyToTaskMemory(platform::FormatGuid(rclsid), lplpsz);
}

extern "C" HRESULT WINAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return StringFromCLSID(rclsid, lplpsz); }

extern "C" int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  std::u16string text = platform::FormatGuid(rguid);
  const int needed = static_cast<int>(text.size()) + 1;
  if (lpsz == nullptr || cchMax < needed) return 0;
  std::memcpy(lpsz, text.c_str(), static_cast<size_t>(needed) * sizeof(OLECHAR));
  return needed;
}

extern "C" HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  std::u16string progId(lpszProgID, TextLength(lpszProgID));
  std::u16string text;
  if (progId.empty() || !ReadClassesRootText(progId + u"\\CLSID", text)) return CO_E_CLASSSTRING;
  return platform::ParseGuid(text, *lpclsid) ? S_OK : CO_E_CLASSSTRING;
}

extern "C" HRESULT WINAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string text;
  if (!ReadClassesRootText(u"CLSID\\" + platform::FormatGuid(clsid) + u"\\ProgID", text) || text.empty())
    return REGDB_E_CLASSNOTREG;
  return CopyToTaskMemory(text, lplpszProgID);
}

extern "C" HRESULT WINAPI CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  UCHAR bytes[16];
  for (size_t i = 0; i < 16; i += 8) {
    const uint64_t value = generator();
    std::memcpy(bytes + i, &value, 8);
  }
  std::memcpy(pguid, bytes, sizeof bytes);
  pguid->Data3 = static_cast<USHORT>((pguid->Data3 & 0x0FFF) | 0x4000);      // version 4
  pguid->Data4[0] = static_cast<UCHAR>((pguid->Data4[0] & 0x3F) | 0x80);   // the RFC 4122 variant
  return S_OK;
}
