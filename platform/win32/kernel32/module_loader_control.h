// The platform's own controls beside the Windows interface of module_loader.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string_view>

#include "builtin_modules.h"
#include "module_loader.h"

namespace platform::win32 {

// What the process layer calls when a program starts: the program's Windows path
// ("C:\Program Files\TD\TdftUI.exe"). It names the program's module (GetModuleFileNameW(NULL))
// and its folder is the first place searched for libraries. Throws std::invalid_argument for a
// path that is not a full Windows file path.
void SetProgramImagePath(std::u16string_view windowsPath);

// The handle of the program's own module (GetModuleHandleW(NULL)).
HMODULE ProgramModule();

// A symbol the module itself defines (not one of its dependencies'), or nullptr: for the program's
// module (NULL or ProgramModule()) its .exe's. Built-in modules define none.
void* ModuleOwnSymbol(HMODULE module, const char* name);

// True for the program's module, a built-in module or a library that is loaded.
bool IsLoadedModule(HMODULE module);

}  // namespace platform::win32
