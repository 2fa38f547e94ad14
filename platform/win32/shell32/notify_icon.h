// Shell_NotifyIconW: icons in the taskbar's notification area of the computer, kept by its
// recorder (user32/notification_area.h, where the rules of icons, balloons and callbacks are).
//
// cbSize must be one of the sizes Windows accepts: NOTIFYICONDATAW_V1_SIZE (callback, icon and a
// tip of 64 units), NOTIFYICONDATAW_V2_SIZE (adds the state and the balloon), NOTIFYICONDATAW_V3_SIZE
// (adds the GUID, NIF_REALTIME and NIF_SHOWTIP) or the whole structure (adds the balloon's own
// icon). A flag its layout has no field for, another size, or an hWnd that is not a window fails:
// FALSE with the last error set (ERROR_INVALID_PARAMETER, ERROR_INVALID_WINDOW_HANDLE; ERROR_NOT_FOUND
// or ERROR_ALREADY_EXISTS for an icon that is missing or already there).
#pragma once

#include "notify_icon_types.h"

extern "C" {
BOOL WINAPI Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
}
