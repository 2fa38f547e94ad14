// The platform's controls beside module_resources.h: resources for a module that is not a loaded
// file, as a test's own program module is.
#pragma once

#include "module_resources.h"

namespace platform::win32 {

// Gives the module this table in place of the one it defines (nullptr: its own again). The
// table must stay valid while it is registered.
void RegisterModuleResources(HMODULE module, const TdModuleResource* table);

}  // namespace platform::win32

namespace platform::win32 {

// The bytes of a module's resource, found as FindResourceW finds it; false (with its last error)
// when there is none. What the resource loaders of user32 and the class library share.
bool FindResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name, const BYTE** bytes, DWORD* size);

}  // namespace platform::win32
