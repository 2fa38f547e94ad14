// What the registration tool (regsvr32) does for a server library: load it, call its
// DllRegisterServer or DllUnregisterServer on a thread inside a single-threaded apartment, and
// unload it again. Installation steps and tests call it.
#pragma once

#include <string_view>

#include "com_base.h"

namespace platform::win32::com {

// The server's answer; HRESULT_FROM_WIN32 of the loader's error when the library does not load,
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when it lacks the entry point.
HRESULT RegisterServerLibrary(std::u16string_view windowsPath);
HRESULT UnregisterServerLibrary(std::u16string_view windowsPath);

}  // namespace platform::win32::com
