// A service program for the service tests, installed in a computer's image as tdsvc.exe. It
// writes what it sees to the debug log. Its first argument chooses what it does: "-exit" returns
// at once without becoming a service; anything else runs the service "tdsvc", whose main, once
// running, hands its own handler a device event the way user32 does.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/advapi32/service_program.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/last_error.h"

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
std::thread::id dispatcherThread;
std::mutex lock;
std::condition_variable stopped;
bool stopping = false;

void Log(const std::string& text) { OutputDebugStringA(("tdsvc: " + text + "\n").c_str()); }

std::string Joined(int argc, WCHAR** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += (i == 0 ? "" : " ") + platform::NarrowUtf16(argv[i]);
  return text;
}

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, NO_ERROR, 0, 0, 0};
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID) {
  Log("control " + std::to_string(control) +
      (std::this_thread::get_id() == dispatcherThread ? " on the dispatcher thread" : " on another thread"));
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      Report(SERVICE_STOPPED, 0);
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
      stopped.notify_all();
      return NO_ERROR;
    }
    case SERVICE_CONTROL_DEVICEEVENT: return eventType + *static_cast<DWORD*>(eventData);
    case SERVICE_CONTROL_INTERROGATE:
    case 200: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// What user32 does with a device event for this service, from this thread (not the dispatcher's).
void CallHandlerAsUser32Does() {
  if (platform::ServiceControlHandlerFor(reinterpret_cast<SERVICE_STATUS_HANDLE>(0x1234)))
    Log("a call for another status handle");
  else
    Log("no call for another status handle");
  platform::ServiceControlCall call = platform::ServiceControlHandlerFor(statusHandle);
  if (!call) return Log("no call for the status handle");
  DWORD data = 7;
  Log("device event answered " + std::to_string(call(SERVICE_CONTROL_DEVICEEVENT, 0x8000, &data)));
}

VOID WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  Log("main " + Joined(static_cast<int>(argc), argv));
  statusHandle = RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
  SERVICE_STATUS bad{SERVICE_WIN32_OWN_PROCESS, 0, 0, 0, 0, 0, 0};
  if (!SetServiceStatus(statusHandle, &bad)) Log("state 0 refused with " + std::to_string(GetLastError()));
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  CallHandlerAsUser32Does();
  std::unique_lock<std::mutex> guard(lock);
  stopped.wait(guard, [] { return stopping; });
  stopping = false;
  Log("main returns");
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  Log("wmain " + Joined(argc - 1, argv + 1));
  if (argc > 1 && std::u16string_view(argv[1]) == u"-exit") return 0;
  dispatcherThread = std::this_thread::get_id();
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"tdsvc"), ServiceMain}, {nullptr, nullptr}};
  BOOL dispatched = StartServiceCtrlDispatcherW(table);
  Log(std::string("dispatcher returned ") + (dispatched ? "TRUE" : "FALSE"));
  return 0;
}
