#include "shell_registry.h"

#include "../../base/winerror.h"

extern "C" LSTATUS WINAPI SHSetValueA(HKEY hkey, LPCSTR pszSubKey, LPCSTR pszValue, DWORD dwType, LPCVOID pvData,
                               DWORD cbData) {
  HKEY key = nullptr;
  LSTATUS result = RegCreateKeyExA(hkey, pszSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                                   nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExA(key, pszValue, 0, dwType, static_cast<const BYTE*>(pvData), cbData);
  RegCloseKey(key);
  return result;
}
