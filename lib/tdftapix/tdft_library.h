// tdftapix's library-wide state: set when the library is loaded (DllMain's process attach) and
// dropped when it is unloaded. It holds the library's module, the settings file "tdftapi.ini"
// beside it, the trace level read from it, a kernel32 handle (for CancelIoEx) and the library's
// hidden window, which carries device removal to the device transports. The window belongs to
// the thread that loaded the library; that thread's message loop delivers removal.
#pragma once

#include <windows.h>

#include "kq_window.h"

namespace tdft {

// The load steps for `module`; failures of the settings, kernel32 and window steps leave those
// parts missing.
void AttachLibrary(HINSTANCE module);
void DetachLibrary();

HINSTANCE LibraryModule();
// The settings file ("" before the library is loaded).
const WCHAR* SettingsPath();
ULONG TraceLevel();
HMODULE Kernel32Module();
// The hidden window with one reference for the caller, or null.
IKQ_Window* LibraryWindow();

}  // namespace tdft

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
