// The shell's registry helpers, over advapi32's registry API.
#pragma once

#include "../advapi32/registry_api.h"

extern "C" {
// Sets one value of the key pszSubKey below hkey (hkey itself for a null or empty pszSubKey),
// creating the key when it is missing. Any value type; string data in the ANSI code page, cbData
// with its terminator. The registry API's error codes.
LSTATUS WINAPI SHSetValueA(HKEY hkey, LPCSTR pszSubKey, LPCSTR pszValue, DWORD dwType, LPCVOID pvData, DWORD cbData);
}
