// A service program for the device event tests, installed as tdevsvc.exe and run as the service
// "tdevsvc". It registers its status handle for the interfaces of pnp_test::kTestInterfaceClass
// and writes every device event its handler gets to the debug log. Its first argument chooses
// what it does with an interface that arrives:
//   -watch  nothing more;
//   -hold   opens it and registers for the removal of the device behind that handle; agrees to a
//           query remove, letting go of the handle inside its handler;
//   -veto   as -hold, but refuses a query remove with BROADCAST_QUERY_DENY.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/guid_control.h"
#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/kernel/tests/pnp_test_drivers.h"
#include "platform/win32/advapi32/service_program.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/user32/device_notification.h"

namespace {

std::u16string mode;
std::thread::id dispatcherThread;
SERVICE_STATUS_HANDLE statusHandle = nullptr;

std::mutex lock;
std::condition_variable stopped;
bool stopping = false;
HDEVNOTIFY interfaceRegistration = nullptr;
HANDLE heldFile = INVALID_HANDLE_VALUE;
HDEVNOTIFY handleRegistration = nullptr;

void Log(const std::string& text) { OutputDebugStringA(("tdevsvc: " + text + "\n").c_str()); }

std::string Where() { return std::this_thread::get_id() == dispatcherThread ? "dispatcher" : "elsewhere"; }

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, NO_ERROR, 0, 0, 0};
  SetServiceStatus(statusHandle, &status);
}

// Called with the lock.
void LetGoOfTheDevice() {
  if (handleRegistration != nullptr) UnregisterDeviceNotification(handleRegistration);
  if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
  handleRegistration = nullptr;
  heldFile = INVALID_HANDLE_VALUE;
}

// Called with the lock.
void Hold(const WCHAR* path) {
  heldFile = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (heldFile == INVALID_HANDLE_VALUE) return Log("cannot open " + platform::NarrowUtf16(path));
  DEV_BROADCAST_HANDLE filter{};
  filter.dbch_size = sizeof filter;
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = heldFile;
  handleRegistration = RegisterDeviceNotificationW(statusHandle, &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
  Log(handleRegistration != nullptr ? "holding" : "cannot register the handle");
}

DWORD InterfaceEvent(DWORD eventType, const DEV_BROADCAST_DEVICEINTERFACE_W& broadcast) {
  Log("interface event " + std::to_string(eventType) + " size " + std::to_string(broadcast.dbcc_size) + " class " +
      platform::FormatGuidNarrow(broadcast.dbcc_classguid) + " on the " + Where() + " " +
      platform::NarrowUtf16(broadcast.dbcc_name));
  if (eventType == DBT_DEVICEARRIVAL && mode != u"-watch") Hold(broadcast.dbcc_name);
  return NO_ERROR;
}

DWORD HandleEvent(DWORD eventType, const DEV_BROADCAST_HANDLE& broadcast) {
  Log("handle event " + std::to_string(eventType) + " size " + std::to_string(broadcast.dbch_size) + " of " +
      (broadcast.dbch_handle == heldFile && broadcast.dbch_hdevnotify == handleRegistration ? "the held handle"
                                                                                           : "something else") +
      " on the " + Where());
  if (eventType == DBT_DEVICEQUERYREMOVE && mode == u"-veto") return static_cast<DWORD>(BROADCAST_QUERY_DENY);
  if (eventType == DBT_DEVICEQUERYREMOVE || eventType == DBT_DEVICEREMOVECOMPLETE) LetGoOfTheDevice();
  return NO_ERROR;
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID) {
  std::lock_guard<std::mutex> guard(lock);
  switch (control) {
    case SERVICE_CONTROL_DEVICEEVENT: {
      const auto* header = static_cast<const DEV_BROADCAST_HDR*>(eventData);
      if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
        return InterfaceEvent(eventType, *static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(eventData));
      if (header->dbch_devicetype == DBT_DEVTYP_HANDLE)
        return HandleEvent(eventType, *static_cast<const DEV_BROADCAST_HANDLE*>(eventData));
      Log("device event of type " + std::to_string(header->dbch_devicetype));
      return NO_ERROR;
    }
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      LetGoOfTheDevice();
      UnregisterDeviceNotification(interfaceRegistration);
      Report(SERVICE_STOPPED, 0);
      stopping = true;
      stopped.notify_all();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

VOID WINAPI ServiceMain(DWORD, LPWSTR* argv) {
  statusHandle = RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = pnp_test::kTestInterfaceClass;
  std::unique_lock<std::mutex> guard(lock);
  interfaceRegistration = RegisterDeviceNotificationW(statusHandle, &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
  if (interfaceRegistration == nullptr) Log("cannot register for the interfaces");
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  stopped.wait(guard, [] { return stopping; });
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  mode = argc > 1 ? argv[1] : u"-watch";
  stopping = false;  // the module may stay loaded from an earlier run
  dispatcherThread = std::this_thread::get_id();
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"tdevsvc"), ServiceMain}, {nullptr, nullptr}};
  StartServiceCtrlDispatcherW(table);
  return 0;
}
