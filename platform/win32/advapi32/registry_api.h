// The Win32 registry API over the kernel's registry system calls (registry_key_syscalls.h): this
// library reaches the hive only through the Nt key calls.
//
// Keys: every HKEY this API hands out is a handle of the process's handle table
// (handle_table.h) standing for a kernel key handle, so RegCloseKey and CloseHandle both close
// it. The access asked for is the handle's; the kernel checks it on every call (and keeps the
// machine's keys read-only to a standard user's programs).
//
// Predefined keys: HKEY_LOCAL_MACHINE is \Registry\Machine, HKEY_USERS \Registry\User,
// HKEY_CURRENT_USER \Registry\User\<the computer's user name> (created on first use) and
// HKEY_CLASSES_ROOT \Registry\Machine\Software\Classes. Each call on one opens its key afresh with
// MAXIMUM_ALLOWED for the calling thread's token; RegCloseKey on one succeeds and does nothing.
//
// Results are Win32 error codes made from the kernel's statuses by RtlNtStatusToDosError: a
// missing key or value ERROR_FILE_NOT_FOUND, a right the handle lacks ERROR_ACCESS_DENIED (and a
// key with subkeys on RegDeleteKeyW), a key deleted meanwhile ERROR_KEY_DELETED, a handle that is
// not a key ERROR_INVALID_HANDLE, past the last entry ERROR_NO_MORE_ITEMS.
//
// Data comes back as it was stored: a string stored without its terminator is returned without
// it (as Windows does; RegQueryValueExW callers must not assume one).
#pragma once

#include "../../base/windows_types.h"
#include "../../kernel/registry_types.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))))

extern "C" {
// An empty or null lpSubKey opens hKey again (a predefined key is then handed back itself).
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Creates every missing part of lpSubKey; the disposition tells whether the last part was created.
// dwOptions: REG_OPTION_VOLATILE. lpClass and lpSecurityAttributes are not kept.
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// lpType, lpData and lpcbData are each optional (lpData needs lpcbData). *lpcbData: in, the
// buffer's size; out, the data's size. lpData null: the size only, ERROR_SUCCESS. A buffer too
// small: ERROR_MORE_DATA with the size needed and the buffer's contents undefined.
LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
// String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come back in the ANSI code page, their sizes
// in ANSI bytes; a character the code page lacks becomes '?'.
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
// String data is taken in the ANSI code page and stored as UTF-16.
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
// Subkeys in case-insensitive name order. *lpcchName: in, the buffer in characters with room for
// the terminator; out, the name's length without it. A name that does not fit: ERROR_MORE_DATA.
// Keys keep no class: lpClass (when given) receives an empty string.
LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// Values in the order they were first set; the name as RegEnumKeyExW's, the data as
// RegQueryValueExW's.
LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes the subkey, which must have no subkeys of its own.
LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Writes the hive to its file.
LSTATUS WINAPI RegFlushKey(HKEY hKey);
LSTATUS WINAPI RegCloseKey(HKEY hKey);
}
