// Pointer devices: the touch screens the system's touch client reads (touch_screen_input.h), as
// programs see them, and the mapping of one to a monitor of the desktop.
#pragma once

#include "user32_types.h"

typedef struct HMONITOR__* HMONITOR;

typedef enum tagPOINTER_DEVICE_TYPE {
  POINTER_DEVICE_TYPE_INTEGRATED_PEN = 0x00000001,
  POINTER_DEVICE_TYPE_EXTERNAL_PEN = 0x00000002,
  POINTER_DEVICE_TYPE_TOUCH = 0x00000003,
  POINTER_DEVICE_TYPE_TOUCH_PAD = 0x00000004,
  POINTER_DEVICE_TYPE_MAX = 0xFFFFFFFF
} POINTER_DEVICE_TYPE;

#define POINTER_DEVICE_PRODUCT_STRING_MAX 520

typedef struct tagPOINTER_DEVICE_INFO {
  DWORD displayOrientation;
  HANDLE device;
  POINTER_DEVICE_TYPE pointerDeviceType;
  HMONITOR monitor;
  ULONG startingCursorId;
  USHORT maxActiveContacts;
  WCHAR productString[POINTER_DEVICE_PRODUCT_STRING_MAX];
} POINTER_DEVICE_INFO;
static_assert(sizeof(void*) != 8 || sizeof(POINTER_DEVICE_INFO) == 1080);

namespace platform::win32::user32 {
// A broadcast WM_WININICHANGE's text: kDigitizerMappingChanged has the touch client read the
// registry's mappings again.
void NoteSettingChange(LPARAM text);
}

extern "C" {
// *deviceCount: in, the records the array holds; out, the devices. A null array asks the count
// only; a smaller array gives ERROR_INSUFFICIENT_BUFFER.
BOOL WINAPI GetPointerDevices(UINT32* deviceCount, POINTER_DEVICE_INFO* pointerDevices);
// Each device's `monitor` is the monitor its contacts land on.
// The device's logical X and Y range and the screen area its contacts land in.
BOOL WINAPI GetPointerDeviceRects(HANDLE device, RECT* pointerDeviceRect, RECT* displayRect);
// Maps the touch screen to the monitor: its contacts then land on that monitor. Also user32's
// export of ordinal 2532. ERROR_INVALID_HANDLE for a device or monitor that is not there.
BOOL WINAPI NtUserSetDisplayMapping(HANDLE device, HMONITOR monitor);
}
