// The platform's own controls beside the Windows interface of device_notification.h: what the
// platform's other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <functional>

#include "device_notification.h"

namespace platform::win32::user32 {

// How long a window may take to answer one device event (less than the kernel waits for the
// answer to a query).
constexpr ULONGLONG kDeviceEventAnswerTimeoutMs = 20000;

// How device events reach services. The route starts as the service control side's own
// (advapi32's control handlers of this process's services, service_control_handler.h); a test may
// put another in its place.
struct ServiceDeviceEventRoute {
  // True when `recipient` is a service status handle of this process.
  std::function<bool(HANDLE recipient)> isServiceStatusHandle;
  // Calls that service's control handler for SERVICE_CONTROL_DEVICEEVENT with `eventType` (a
  // DBT_ code) and `eventData` (the broadcast structure) and stores its answer; false when the
  // handle is no longer a running service's.
  std::function<bool(HANDLE recipient, DWORD eventType, LPVOID eventData, DWORD* answer)> deliver;
};
// Puts `route` in place of the current one and returns that one; an empty route accepts no service.
ServiceDeviceEventRoute SetServiceDeviceEventRoute(ServiceDeviceEventRoute route);

}  // namespace platform::win32::user32
