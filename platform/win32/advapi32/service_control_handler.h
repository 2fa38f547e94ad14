// What other libraries call to reach a service program's control handler: user32 hands
// device events to a service that registered for them with DEVICE_NOTIFY_SERVICE_HANDLE.
#pragma once

#include <functional>

#include "../../base/windows_types.h"

typedef struct SERVICE_STATUS_HANDLE__* SERVICE_STATUS_HANDLE;

namespace platform {

// Calls the handler registered with RegisterServiceCtrlHandlerExW: control, event type, event
// data; returns the handler's answer. The call runs on the service's dispatcher thread, one control
// at a time as every control does, and waits for it (at most 30 seconds of the platform clock:
// then ERROR_SERVICE_REQUEST_TIMEOUT); from the dispatcher thread itself it runs at once.
using ServiceControlCall = std::function<DWORD(DWORD control, DWORD eventType, LPVOID eventData)>;

// The call for `statusHandle`; empty when it is no running service's status handle.
ServiceControlCall ServiceControlHandlerFor(SERVICE_STATUS_HANDLE statusHandle);

}  // namespace platform
