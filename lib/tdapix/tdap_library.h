// tdapix's library-wide state, set at load (DllMain's process attach) and dropped at unload: the
// settings file "tdapi.ini" beside the library, the kernel32 and user32 handles, CancelIoEx when
// the system has it, and the host information every device object starts from.
#pragma once

#include <windows.h>

#include "tdap_message.h"

namespace tdap {

void AttachLibrary(HINSTANCE module);
void DetachLibrary();

// The settings file ("" before the library is loaded).
const WCHAR* SettingsPath();
// CancelIoEx of kernel32, or null.
FARPROC CancelIoExEntry();
// The library's host information: version, WOW64 byte, computer name, OS class, flags, JPEG
// support and disable-transfer mask (side, speed, instance id and brand are the device's).
TdstHostInfo LocalHostInfo();
// The export `name` of `module` as the function type it has; null when it is missing.
template <typename Function>
void LookUpExport(HMODULE module, const char* name, Function& function) {
  // Through void (*)(), the function type that stands for any function: FARPROC is not the export's.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// JPEG settings of [jpeg].
struct JpegSettings {
  BYTE samplingFormat = 3;
  BYTE quality = 75;
  USHORT throughput = 200;
};
JpegSettings Jpeg();

}  // namespace tdap

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
