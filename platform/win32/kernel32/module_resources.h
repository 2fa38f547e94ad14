// Resources of a module: FindResourceW, LoadResource, LockResource, SizeofResource.
//
// A module carries its resources in a table it defines itself: the C-linkage function
// `td_module_resources`, which answers an array of TdModuleResource ended by an entry whose type
// is null (tables are usually written with the resource builders of the class library, or by
// hand for raw data). A module without that function has no resources. The table and the bytes
// it points at belong to the module and live as long as it is loaded, so LoadResource hands out
// the bytes themselves, as Windows does; FreeResource is a no-op that answers FALSE.
//
// Types and names are strings (compared case-insensitively) or numbers (MAKEINTRESOURCEW); a
// string "#123" means the number 123. FindResourceW takes the entry of the user's language, else
// the neutral one, else the first of that type and name; FindResourceExW with a language takes
// exactly that language (LANG_NEUTRAL: as FindResourceW).
//
// Failures: ERROR_RESOURCE_DATA_NOT_FOUND for a module without resources, then
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND;
// ERROR_MOD_NOT_FOUND for a module handle that is not loaded.
#pragma once

#include "../../base/resource_ids.h"
#include "../../base/windows_types.h"
#include "global_memory.h"

struct TdModuleResource {
  LPCWSTR type;
  LPCWSTR name;
  WORD language;  // MAKELANGID; 0 is neutral
  const void* data;
  DWORD size;
};
typedef const TdModuleResource* (*TdModuleResourceTable)();

struct HRSRC__;
typedef HRSRC__* HRSRC;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
#define MAKELANGID(primary, sub) (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)

extern "C" {
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL WINAPI FreeResource(HGLOBAL hResData);
}
