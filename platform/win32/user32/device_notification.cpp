#include "device_notification_control.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../base/winerror.h"
#include "../../kernel/pnp_syscalls.h"
#include "../advapi32/service_control_handler.h"
#include "../advapi32/service_manager.h"
#include "../kernel32/kernel_object_handle.h"
#include "../kernel32/status_mapping.h"
#include "call_failure.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

struct Registration {
  HDEVNOTIFY handle = nullptr;
  bool toService = false;
  HANDLE recipient = nullptr;  // a window, or a service status handle
  HANDLE file = nullptr;       // handle registrations: the handle as registered
};

// Services are reached through the control handlers the service control side keeps.
ServiceDeviceEventRoute ServiceControlRoute() {
  auto handlerOf = [](HANDLE recipient) {
    return platform::ServiceControlHandlerFor(static_cast<SERVICE_STATUS_HANDLE>(recipient));
  };
  return ServiceDeviceEventRoute{
      [handlerOf](HANDLE recipient) { return static_cast<bool>(handlerOf(recipient)); },
      [handlerOf](HANDLE recipient, DWORD eventType, LPVOID eventData, DWORD* answer) {
        platform::ServiceControlCall call = handlerOf(recipient);
        if (!call) return false;
        *answer = call(SERVICE_CONTROL_DEVICEEVENT, eventType, eventData);
        return true;
      }};
}

// The process's registrations, by the kernel filter each one owns, and the one queue their
// filters are on. The queue exists while there are registrations; its reader ends when it closes.
//
// A registration that goes while its event is being handed out keeps its kernel filter until the
// recipient has answered: the kernel takes a query whose filter went as agreed, and would remove
// the device while the recipient's handler still holds it open.
struct Registrations {
  std::mutex lock;
  std::map<ULONG, Registration> byFilter;
  ULONG_PTR nextHandle = 0x4000;
  ULONG queue = 0;
  ServiceDeviceEventRoute route = ServiceControlRoute();
  ULONG delivering = 0;        // the filter whose event the reader is handing out
  std::vector<ULONG> retired;  // filters unregistered during their delivery
};

Registrations& State() {
  static Registrations* state = new Registrations;  // the reader may still run while the process ends
  return *state;
}

// Closes the queue once no registration is left on it and no event is being handed out. Called
// with the lock.
void CloseQueueIfUnused(Registrations& s) {
  if (!s.byFilter.empty() || s.queue == 0 || s.delivering != 0) return;
  NtClosePlugPlayEventQueue(s.queue);
  s.queue = 0;
}

// ---- delivery ----

// "\??\..." becomes user mode's "\\?\...".
std::u16string UserModePath(const WCHAR* kernelName) {
  std::u16string name(kernelName);
  if (name.starts_with(u"\\??\\")) name[1] = u'\\';
  return name;
}

std::vector<BYTE> InterfaceBroadcast(const PNP_USER_EVENT& event) {
  std::u16string path = UserModePath(event.Name);
  size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(WCHAR);
  std::vector<BYTE> block(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)), 0);
  auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(block.data());
  broadcast->dbcc_size = static_cast<DWORD>(size);
  broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  broadcast->dbcc_classguid = event.InterfaceClassGuid;
  std::memcpy(broadcast->dbcc_name, path.data(), path.size() * sizeof(WCHAR));
  return block;
}

std::vector<BYTE> HandleBroadcast(const Registration& registration) {
  DEV_BROADCAST_HANDLE broadcast{};
  broadcast.dbch_size = sizeof broadcast;
  broadcast.dbch_devicetype = DBT_DEVTYP_HANDLE;
  broadcast.dbch_handle = registration.file;
  broadcast.dbch_hdevnotify = registration.handle;
  const auto* bytes = reinterpret_cast<const BYTE*>(&broadcast);
  return std::vector<BYTE>(bytes, bytes + sizeof broadcast);
}

bool IsInterfaceEvent(ULONG kind) { return kind == PnpEventInterfaceArrival || kind == PnpEventInterfaceRemoval; }

// The WM_DEVICECHANGE event of a kernel event; 0 for a kind this side does not know.
UINT EventCode(ULONG kind) {
  switch (kind) {
    case PnpEventInterfaceArrival:
      return DBT_DEVICEARRIVAL;
    case PnpEventHandleQueryRemove:
      return DBT_DEVICEQUERYREMOVE;
    case PnpEventHandleQueryRemoveFailed:
      return DBT_DEVICEQUERYREMOVEFAILED;
    case PnpEventHandleRemovePending:
      return DBT_DEVICEREMOVEPENDING;
    case PnpEventInterfaceRemoval:
    case PnpEventHandleRemoveComplete:
      return DBT_DEVICEREMOVECOMPLETE;
    default:
      return 0;
  }
}

// The registration that owns `filter` of `queue`, with the service route as it is now, marked as
// being handed an event; false when the registration is gone (or the queue is an older one).
bool StartDelivery(ULONG queue, ULONG filter, Registration* found, ServiceDeviceEventRoute* route) {
  Registrations& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.byFilter.find(filter);
  if (s.queue != queue || it == s.byFilter.end()) return false;
  *found = it->second;
  *route = s.route;
  s.delivering = filter;
  return true;
}

// The recipient has answered: filters unregistered meanwhile go now, and the queue with them when
// it is left without registrations.
void EndDelivery() {
  Registrations& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.delivering = 0;
  for (ULONG filter : s.retired) NtRemovePlugPlayFilter(s.queue, filter);
  s.retired.clear();
  CloseQueueIfUnused(s);
}

// Hands the event to its recipient; true when the recipient answered BROADCAST_QUERY_DENY.
bool Deliver(const Registration& to, const ServiceDeviceEventRoute& route, UINT code, std::vector<BYTE> data) {
  if (to.toService) {
    DWORD answer = 0;
    bool called = route.deliver && route.deliver(to.recipient, code, data.data(), &answer);
    return called && static_cast<LRESULT>(answer) == BROADCAST_QUERY_DENY;
  }
  SendOutcome outcome = SendToWindow(static_cast<HWND>(to.recipient), WM_DEVICECHANGE, code, 0, false, false,
                                     kDeviceEventAnswerTimeoutMs, CarriedData{data.data(), data.size(), UserDataPlain});
  return outcome.answered && outcome.result == BROADCAST_QUERY_DENY;
}

void HandOut(ULONG queue, const PNP_USER_EVENT& event) {
  Registration to;
  ServiceDeviceEventRoute route = ServiceControlRoute();
  UINT code = EventCode(event.Kind);
  bool delivering = code != 0 && StartDelivery(queue, event.Filter, &to, &route);
  bool refused = delivering &&
                 Deliver(to, route, code, IsInterfaceEvent(event.Kind) ? InterfaceBroadcast(event) : HandleBroadcast(to));
  // A query is always answered, also when its registration went meanwhile: the removal waits for it.
  if (event.Kind == PnpEventHandleQueryRemove) NtAnswerPlugPlayEvent(queue, event.Sequence, refused ? TRUE : FALSE);
  if (delivering) EndDelivery();
}

void ReadQueue(ULONG queue) {
  PNP_USER_EVENT event;
  while (NtGetPlugPlayEvent(queue, nullptr, &event) == STATUS_SUCCESS) HandOut(queue, event);
}

// The queue for a new filter, created with its reader when there is none. Called with the lock.
NTSTATUS EnsureQueue(Registrations& s) {
  if (s.queue != 0) return STATUS_SUCCESS;
  ULONG queue = 0;
  NTSTATUS status = NtCreatePlugPlayEventQueue(&queue);
  if (!NT_SUCCESS(status)) return status;
  s.queue = queue;
  // The reader ends by itself once the queue is closed. Nobody waits for it: the last registration
  // may go on the very thread the reader is delivering to.
  std::thread(ReadQueue, queue).detach();
  return STATUS_SUCCESS;
}

// ---- registration ----

struct Filter {
  DWORD deviceType = 0;
  const GUID* interfaceClass = nullptr;  // null: every class
  HANDLE file = nullptr;
};

// Reads what the filter asks for; false (last error set) for a filter that is not usable.
bool ReadFilter(const void* filter, DWORD flags, Filter* out) {
  if (filter == nullptr) return FailWith(ERROR_INVALID_DATA, false);
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
  out->deviceType = header->dbch_devicetype;
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
      header->dbch_size >= sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
    const auto* wanted = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    out->interfaceClass = (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0 ? nullptr : &wanted->dbcc_classguid;
    return true;
  }
  if (header->dbch_devicetype == DBT_DEVTYP_HANDLE && header->dbch_size >= sizeof(DEV_BROADCAST_HANDLE)) {
    out->file = static_cast<const DEV_BROADCAST_HANDLE*>(filter)->dbch_handle;
    return true;
  }
  return FailWith(ERROR_INVALID_DATA, false);
}

ServiceDeviceEventRoute CurrentRoute() {
  Registrations& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.route;
}

// The route is asked without the lock: the service side may take locks of its own.
bool CheckRecipient(HANDLE recipient, bool toService) {
  if (!toService) {
    if (IsWindowHandle(static_cast<HWND>(recipient))) return true;
    return FailWith(ERROR_INVALID_WINDOW_HANDLE, false);
  }
  ServiceDeviceEventRoute route = CurrentRoute();
  if (route.isServiceStatusHandle && route.isServiceStatusHandle(recipient)) return true;
  return FailWith(ERROR_INVALID_HANDLE, false);
}

NTSTATUS AddKernelFilter(ULONG queue, const Filter& filter, HANDLE kernelFile, ULONG* id) {
  if (filter.deviceType == DBT_DEVTYP_HANDLE) return NtAddPlugPlayHandleFilter(queue, kernelFile, id);
  return NtAddPlugPlayInterfaceFilter(queue, filter.interfaceClass, id);
}

HDEVNOTIFY Register(Registration registration, const Filter& filter, HANDLE kernelFile) {
  Registrations& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  ULONG id = 0;
  NTSTATUS status = EnsureQueue(s);
  if (NT_SUCCESS(status)) status = AddKernelFilter(s.queue, filter, kernelFile, &id);
  if (!NT_SUCCESS(status)) {
    CloseQueueIfUnused(s);
    SucceededOrSetLastError(status);
    return nullptr;
  }
  registration.handle = reinterpret_cast<HDEVNOTIFY>(s.nextHandle);
  s.nextHandle += 4;
  s.byFilter.emplace(id, registration);
  return registration.handle;
}

}  // namespace

ServiceDeviceEventRoute SetServiceDeviceEventRoute(ServiceDeviceEventRoute route) {
  Registrations& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::swap(s.route, route);
  return route;
}

}  // namespace platform::win32::user32

extern "C" {

HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
  using namespace platform::win32::user32;
  if ((Flags & ~(DEVICE_NOTIFY_SERVICE_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) != 0) {
    return FailWith(ERROR_INVALID_PARAMETER, HDEVNOTIFY{nullptr});
  }
  Registration registration;
  registration.toService = (Flags & DEVICE_NOTIFY_SERVICE_HANDLE) != 0;
  registration.recipient = hRecipient;
  Filter filter;
  if (!CheckRecipient(hRecipient, registration.toService) || !ReadFilter(NotificationFilter, Flags, &filter)) {
    return nullptr;
  }
  HANDLE kernelFile = nullptr;
  if (filter.deviceType == DBT_DEVTYP_HANDLE) {
    kernelFile = platform::win32::KernelObjectHandle::KernelHandleOf(filter.file);
    if (kernelFile == nullptr) return FailWith(ERROR_INVALID_HANDLE, HDEVNOTIFY{nullptr});
    registration.file = filter.file;
  }
  return Register(registration, filter, kernelFile);
}

BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY Handle) {
  using namespace platform::win32::user32;
  Registrations& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = std::find_if(s.byFilter.begin(), s.byFilter.end(),
                         [Handle](const auto& entry) { return entry.second.handle == Handle; });
  if (Handle == nullptr || it == s.byFilter.end()) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (it->first == s.delivering) {
    s.retired.push_back(it->first);
  } else {
    NtRemovePlugPlayFilter(s.queue, it->first);
  }
  s.byFilter.erase(it);
  CloseQueueIfUnused(s);
  return TRUE;
}
}
