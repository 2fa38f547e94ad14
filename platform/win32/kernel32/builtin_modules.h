// Windows' own libraries (kernel32.dll, user32.dll, ws2_32.dll ...), which are not files here: the
// platform provides their functions itself. Such a module is always loaded and never unloaded.
//
// A named export of a built-in module is a platform function with C linkage: a symbol of the
// process's global scope that one of the platform's shared libraries (file name "libtd_*")
// defines. The C library and the program itself are not looked at, so that ws2_32's "send" is
// never the C library's send and kernel32 never offers "malloc". The platform does not keep a
// list per module: a name that some other platform library provides is found in any built-in
// module.
//
// Unnamed exports (ordinal only) are registered by the platform code that provides them.
// Tests hide a named export to exercise callers that look up optional functions at run time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "../../base/windows_types.h"
#include "module_loader.h"  // FARPROC

namespace platform::win32 {

// Index of the built-in module with this file name ("KERNEL32.DLL", "kernel32.dll"); the name
// carries its extension. Compared case-insensitively.
std::optional<size_t> FindBuiltinModule(std::u16string_view fileName);
// Lower-case file name of a built-in module, e.g. u"kernel32.dll".
const std::u16string& BuiltinModuleName(size_t index);
size_t BuiltinModuleCount();

// The export or nullptr when the module has no such entry (or a test hid it).
FARPROC FindBuiltinExport(size_t index, const char* name);
FARPROC FindBuiltinOrdinal(size_t index, WORD ordinal);

// Registers an unnamed export; a later registration of the same ordinal replaces it. An unknown
// module name or ordinal 0 throws std::invalid_argument.
void RegisterBuiltinOrdinal(std::u16string_view module, WORD ordinal, FARPROC function);

// Test API: GetProcAddress stops (and starts again) finding the named export of a built-in
// module. An unknown module name throws std::invalid_argument.
void HideBuiltinExport(std::u16string_view module, std::string_view name);
void RestoreBuiltinExport(std::u16string_view module, std::string_view name);

// Test API: a computer without the module (LoadLibraryW finds no such file) until it is present
// again. An unknown module name throws std::invalid_argument.
void SetBuiltinModulePresent(std::u16string_view module, bool present);

}  // namespace platform::win32
