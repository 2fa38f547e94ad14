// Libraries loaded at run time: LoadLibrary, GetProcAddress, FreeLibrary and the module queries.
//
// A library is an ELF shared object installed in the computer's image under its Windows file name
// ("C:\Program Files\TD\tdftapix.dll"), opened with dlopen (RTLD_NOW | RTLD_LOCAL) on the host
// path that the drive map gives. Windows' own libraries are built-in modules (builtin_modules.h).
//
// Names: compared case-insensitively; ".dll" is appended to a name without an extension (a
// trailing dot means "no extension, append nothing"). A name with a separator is a full Windows
// path and only that file is tried. A bare name is, in this order: a built-in module; a loaded
// library with that file name; the first file of that name in the application folder (the folder
// of the running program, SetProgramImagePath), the system folder, then the Windows folder.
//
// Loading a library that is loaded already (by any name that reaches the same file) gives the
// same HMODULE and raises its count; each load needs its FreeLibrary. Module handles are never
// reused; the program's own module is a fixed handle; built-in modules are always loaded and
// FreeLibrary leaves them loaded.
//
// DllMain: a library may export `BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)`
// with C linkage (declared below, so that a library's definition takes its convention). The first load calls it with DLL_PROCESS_ATTACH (reserved null); when it returns FALSE
// it is called with DLL_PROCESS_DETACH, the library is closed again and the load fails with
// ERROR_DLL_INIT_FAILED. The last FreeLibrary calls it with DLL_PROCESS_DETACH before dlclose.
// Thread attach and detach notifications are never delivered (DisableThreadLibraryCalls is
// accepted for that reason). Loads, frees and DllMain calls run one at a time under one
// process-wide loader lock, which a DllMain may take again (to load kernel32, for instance).
//
// Exports of a library are its own dynamic symbols, never those of the libraries it depends on.
// Ordinals: a library that has unnamed exports defines the C symbol `td_module_ordinals`, an
// array of TdModuleOrdinal ended by an entry with ordinal 0; GetProcAddress with an ordinal
// (a "name" pointer below 0x10000) finds the entry and returns the library's symbol it names.
//
// Failures: ERROR_MOD_NOT_FOUND when no file is found or dlopen refuses it (dlerror's text goes to
// the debug log), ERROR_PROC_NOT_FOUND for a missing export. A module handle that was never
// returned or has been freed is a verifier failure for FreeLibrary and GetProcAddress.
#pragma once

#include "../../base/windows_types.h"

typedef INT_PTR (WINAPI* FARPROC)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// One entry of a library's ordinal table.
struct TdModuleOrdinal {
  WORD ordinal;
  const char* name;  // the library's exported symbol
};

extern "C" {
BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// The name is in the ANSI code page (Windows-1252).
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
// Windows Vista and later semantics: a path that does not fit is cut to nSize - 1 characters and
// terminated, the result is nSize and the last error ERROR_INSUFFICIENT_BUFFER; otherwise the
// result is the length without the terminator. nSize 0 writes nothing.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// The same in ANSI bytes; characters the code page lacks become '?'.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);
}
