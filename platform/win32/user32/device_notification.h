// Device notifications: RegisterDeviceNotificationW for a device-interface class (or every class)
// and for the device behind an open file handle, with a window or a service as recipient, and the
// delivery of the kernel's Plug and Play events (platform/kernel/pnp_syscalls.h) as WM_DEVICECHANGE
// to a window or as a device event to a service's control handler:
//   - an interface enabled or disabled: DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE with a
//     DEV_BROADCAST_DEVICEINTERFACE_W naming it by its user-mode path ("\\?\...");
//   - the handle's device being removed: DBT_DEVICEQUERYREMOVE (an answer BROADCAST_QUERY_DENY
//     refuses the removal; the recipients asked then get DBT_DEVICEQUERYREMOVEFAILED),
//     DBT_DEVICEREMOVEPENDING and DBT_DEVICEREMOVECOMPLETE, each with a DEV_BROADCAST_HANDLE that
//     carries the handle as registered and the registration.
// Each recipient gets its own copy of the structure, valid only during its call. Any window of the
// computer may be a recipient, message-only windows included.
//
// The process's registrations share one kernel event queue, read by a thread of user32's own that
// exists while there are registrations. It hands the events out one after the other: to a window
// as a message sent to the window's thread (kDeviceEventAnswerTimeoutMs at most; no answer in time
// agrees), to a service as SERVICE_CONTROL_DEVICEEVENT to its control handler, on the service's
// dispatcher thread (the handler's answer BROADCAST_QUERY_DENY refuses a removal as a window's
// does). Once UnregisterDeviceNotification has returned, the registration gets no further event,
// except one that was already being handed to it. A recipient may unregister, close its handle or
// register anew from inside its handler.
#pragma once

#include "device_notification_types.h"

extern "C" {
// NULL with ERROR_INVALID_PARAMETER for an unknown flag, ERROR_INVALID_DATA for a filter that is
// missing, too short or of another device type, ERROR_INVALID_WINDOW_HANDLE for a window recipient
// that is no window, ERROR_INVALID_HANDLE for a service recipient that is no service status handle
// or a handle filter on something that is no open handle; a handle of a device that is no Plug and
// Play device gives the kernel's refusal as its error.
HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
// FALSE with ERROR_INVALID_HANDLE for a handle that is no live registration.
BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY Handle);
}
