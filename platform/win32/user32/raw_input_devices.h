// The raw input devices a program sees: every enabled keyboard and mouse class interface, every
// HID collection's interface (GUID_DEVINTERFACE_HID) that is not a keyboard or mouse (those are
// listed as their class devices), and every interface of the device kinds added with
// AddRawInputDeviceKind, each with a handle that stays the same for the device's interface while
// the program runs. A HID collection's RID_DEVICE_INFO holds its vendor, product and version and
// its top-level usage page and usage.
//
// GetRawInputDeviceList fills the caller's list (a null list or one too short gives the count;
// too short also ERROR_INSUFFICIENT_BUFFER and (UINT)-1). GetRawInputDeviceInfoW answers
// RIDI_DEVICENAME (the interface's "\\?\" path; sizes in characters, the NUL counted) and
// RIDI_DEVICEINFO (an RID_DEVICE_INFO; sizes in bytes) with the usual size protocol: a null
// buffer sets the size and returns 0, a short one sets it and returns (UINT)-1 with
// ERROR_INSUFFICIENT_BUFFER. A handle that names no device gives ERROR_INVALID_HANDLE. The handle
// of a pointer device (GetPointerDevices, pointer_devices.h) names its HID collection here too.
#pragma once

#include "input_types.h"

typedef UINT* PUINT;

constexpr DWORD RIM_TYPEMOUSE = 0;
constexpr DWORD RIM_TYPEKEYBOARD = 1;
constexpr DWORD RIM_TYPEHID = 2;

constexpr UINT RIDI_PREPARSEDDATA = 0x20000005;
constexpr UINT RIDI_DEVICENAME = 0x20000007;
constexpr UINT RIDI_DEVICEINFO = 0x2000000b;

typedef struct tagRAWINPUTDEVICELIST {
  HANDLE hDevice;
  DWORD dwType;
} RAWINPUTDEVICELIST, *PRAWINPUTDEVICELIST;
#ifdef _WIN64
static_assert(sizeof(RAWINPUTDEVICELIST) == 16);
#endif

typedef struct tagRID_DEVICE_INFO_MOUSE {
  DWORD dwId;
  DWORD dwNumberOfButtons;
  DWORD dwSampleRate;
  BOOL fHasHorizontalWheel;
} RID_DEVICE_INFO_MOUSE;

typedef struct tagRID_DEVICE_INFO_KEYBOARD {
  DWORD dwType;
  DWORD dwSubType;
  DWORD dwKeyboardMode;
  DWORD dwNumberOfFunctionKeys;
  DWORD dwNumberOfIndicators;
  DWORD dwNumberOfKeysTotal;
} RID_DEVICE_INFO_KEYBOARD;

typedef struct tagRID_DEVICE_INFO_HID {
  DWORD dwVendorId;
  DWORD dwProductId;
  DWORD dwVersionNumber;
  USHORT usUsagePage;
  USHORT usUsage;
} RID_DEVICE_INFO_HID;

typedef struct tagRID_DEVICE_INFO {
  DWORD cbSize;
  DWORD dwType;
  union {
    RID_DEVICE_INFO_MOUSE mouse;
    RID_DEVICE_INFO_KEYBOARD keyboard;
    RID_DEVICE_INFO_HID hid;
  };
} RID_DEVICE_INFO, *PRID_DEVICE_INFO;
static_assert(sizeof(RID_DEVICE_INFO) == 32);

// RegisterRawInputDevices asks for WM_INPUT of the keyboards (usage page 1, usage 6) or mice
// (1, 2) for the calling thread (input_calls.h; RIDEV_REMOVE ends it). GetRawInputData reads a
// WM_INPUT's record: RID_HEADER the header alone, RID_INPUT the whole RAWINPUT (the header's
// hDevice is the device's handle in GetRawInputDeviceList), with the size protocol above.
extern "C" {
BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE pRawInputDevices, UINT uiNumDevices, UINT cbSize);
UINT WINAPI GetRawInputData(HRAWINPUT hRawInput, UINT uiCommand, LPVOID pData, PUINT pcbSize, UINT cbSizeHeader);
UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST pRawInputDeviceList, PUINT puiNumDevices, UINT cbSize);
UINT WINAPI GetRawInputDeviceInfoW(HANDLE hDevice, UINT uiCommand, LPVOID pData, PUINT pcbSize);
}

namespace platform::win32::user32 {

// A kind of raw input device: its interface class, its RIM_TYPE, how its RID_DEVICE_INFO is
// filled (from the device at `path`, a "\\?\" path; false when it cannot be asked) and, when
// not every interface of the class is one, which are listed.
struct RawInputDeviceKind {
  GUID interfaceClass;
  DWORD type;
  bool (*describe)(const WCHAR* path, RID_DEVICE_INFO* info);
  bool (*listed)(const WCHAR* path) = nullptr;
};
// Adds a kind to the keyboards' and mice's (the HID class's, for instance).
void AddRawInputDeviceKind(const RawInputDeviceKind& kind);

}  // namespace platform::win32::user32
