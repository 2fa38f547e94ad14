// The system call of the computer's notification area (notification_area.h), which
// Shell_NotifyIconW is built on.
#pragma once

#include "../shell32/notify_icon_types.h"

extern "C" {
// `data` is always a whole NOTIFYICONDATAW: the caller's bytes up to its cbSize, zeros after.
NTSTATUS NtUserNotifyIcon(DWORD message, const NOTIFYICONDATAW* data);
}
