// The input library's module state: the OS version code, the hid.dll functions and the user32
// functions it binds late, and the hidden message window its objects share.
#pragma once

#include <windows.h>
#include <hidsdi.h>

#include "kq_window.h"

namespace tdit {

constexpr ULONG kOsWindows7 = 0x06010000;
constexpr ULONG kOsLastWindows7 = 0x0601FFFF;
constexpr ULONG kOsWindows8 = 0x06020000;
constexpr ULONG kOsWindows8Release = 0x060223F0;  // build 9200

struct TditHidApi {
  decltype(&HidD_GetHidGuid) getHidGuid = nullptr;
  decltype(&HidD_GetAttributes) getAttributes = nullptr;
  decltype(&HidD_GetPreparsedData) getPreparsedData = nullptr;
  decltype(&HidD_FreePreparsedData) freePreparsedData = nullptr;
  decltype(&HidD_GetFeature) getFeature = nullptr;
  decltype(&HidD_SetFeature) setFeature = nullptr;
  decltype(&HidP_GetCaps) getCaps = nullptr;
  decltype(&HidD_GetProductString) getProductString = nullptr;
  decltype(&HidP_GetValueCaps) getValueCaps = nullptr;
};

typedef BOOL(WINAPI* PFN_GET_PHYSICAL_CURSOR_POS)(LPPOINT point);

// The user32 functions of later Windows versions, bound at process attach; any may be null.
struct TditUser32Api {
  decltype(&GetDisplayConfigBufferSizes) getDisplayConfigBufferSizes = nullptr;
  decltype(&QueryDisplayConfig) queryDisplayConfig = nullptr;
  decltype(&DisplayConfigGetDeviceInfo) displayConfigGetDeviceInfo = nullptr;
  decltype(&GetPointerDevices) getPointerDevices = nullptr;
  // By name, else user32's export of ordinal 2532.
  decltype(&NtUserSetDisplayMapping) setDisplayMapping = nullptr;
};

// Process attach and detach of the library.
void AttachLibrary(HINSTANCE module);
void DetachLibrary();

// major << 24 | minor << 16 | (build & 0xFFFF); 1 when the version cannot be read.
ULONG OsVersionCode();
TditHidApi HidApi();
// Null from Windows 8 on, and where user32 does not offer it.
PFN_GET_PHYSICAL_CURSOR_POS PhysicalCursorPosEntry();
TditUser32Api User32Api();
// The module's message window with one reference for the caller, or null.
IKQ_Window* MessageWindow();

}  // namespace tdit
