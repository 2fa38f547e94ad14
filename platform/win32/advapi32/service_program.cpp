// The service program's side, in its own process: the dispatcher connects to the computer's
// service control manager, runs the service's main function on a thread of its own and runs the
// handler on its own thread for each control the manager hands it.
#include "service_program.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "service_calls.h"

namespace {

// What this process's dispatcher knows: its service, its handler, the status handle it gave out.
struct Dispatcher {
  std::mutex lock;
  bool connected = false;
  std::u16string service;
  std::thread::id thread;
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  bool dispatching = false;
};

Dispatcher& TheDispatcher() {
  static auto* dispatcher = new Dispatcher();  // lives as long as the process
  return *dispatcher;
}

constexpr ULONG_PTR kStatusHandle = 0x5C5C0010;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The NUL-ended texts of the connection: the service's name, then its start arguments.
std::vector<std::u16string> SplitTexts(const std::u16string& text) {
  std::vector<std::u16string> texts;
  size_t start = 0;
  for (size_t end; (end = text.find(u'\0', start)) != std::u16string::npos; start = end + 1)
    texts.push_back(text.substr(start, end - start));
  return texts;
}

DWORD Connect(std::vector<std::u16string>* arguments) {
  std::u16string text(SC_MAX_ARGUMENT_TEXT, u'\0');
  ULONG length = 0;
  DWORD error = ScCallError(NtScConnectDispatcher(text.data(), SC_MAX_ARGUMENT_TEXT, &length));
  if (error != ERROR_SUCCESS) return error;
  text.resize(length);
  *arguments = SplitTexts(text);
  return arguments->empty() ? ERROR_INVALID_DATA : ERROR_SUCCESS;
}

DWORD CallHandler(DWORD control, DWORD eventType, LPVOID eventData) {
  Dispatcher& d = TheDispatcher();
  LPHANDLER_FUNCTION_EX handler;
  LPVOID context;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    handler = d.handler;
    context = d.context;
  }
  return handler == nullptr ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL : handler(control, eventType, eventData, context);
}

void RunServiceMain(LPSERVICE_MAIN_FUNCTIONW serviceMain, std::vector<std::u16string> arguments) {
  std::vector<WCHAR*> argv;
  for (std::u16string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  serviceMain(static_cast<DWORD>(argv.size() - 1), argv.data());
}

// Takes the manager's controls one at a time until the service has stopped.
void Dispatch() {
  SC_CONTROL_RECORD next{};
  ULONG answered = 0;
  DWORD answer = 0;
  while (NtScNextControl(answered, answer, &next) == ERROR_SUCCESS && next.kind == ScNextControl) {
    answer = CallHandler(next.control, next.eventType, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(next.eventData)));
    answered = 1;
  }
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> guard(d.lock);
  d.dispatching = false;
}

}  // namespace

namespace platform {

ServiceControlCall ServiceControlHandlerFor(SERVICE_STATUS_HANDLE statusHandle) {
  Dispatcher& d = TheDispatcher();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    if (statusHandle == nullptr || statusHandle != d.statusHandle || !d.dispatching) return {};
  }
  return [](DWORD control, DWORD eventType, LPVOID eventData) -> DWORD {
    Dispatcher& own = TheDispatcher();
    {
      std::lock_guard<std::mutex> guard(own.lock);
      if (!own.dispatching) return ERROR_SERVICE_NOT_ACTIVE;
      if (std::this_thread::get_id() == own.thread) return CallHandler(control, eventType, eventData);
    }
    DWORD answer = 0;
    DWORD error = ScCallError(NtScControlOwnService(control, eventType, reinterpret_cast<uintptr_t>(eventData), &answer));
    return error == ERROR_SUCCESS ? answer : error;
  };
}

}  // namespace platform

extern "C" {

BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable) {
  if (lpServiceStartTable == nullptr || lpServiceStartTable[0].lpServiceProc == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::u16string> arguments;
  DWORD error = Connect(&arguments);
  if (error != ERROR_SUCCESS) return Fail(error);
  Dispatcher& d = TheDispatcher();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    d.connected = true;
    d.dispatching = true;
    d.service = arguments.front();
    d.thread = std::this_thread::get_id();
  }
  std::thread serviceMain(RunServiceMain, lpServiceStartTable[0].lpServiceProc, std::move(arguments));
  Dispatch();
  serviceMain.join();
  return TRUE;
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext) {
  if (lpServiceName == nullptr || lpHandlerProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> guard(d.lock);
  if (!d.connected || platform::CompareTextInsensitive(platform::TextView(lpServiceName, 257), d.service) != 0) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  d.handler = lpHandlerProc;
  d.context = lpContext;
  d.statusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(kStatusHandle);
  return d.statusHandle;
}

BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  if (lpServiceStatus == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  {
    Dispatcher& d = TheDispatcher();
    std::lock_guard<std::mutex> guard(d.lock);
    if (hServiceStatus == nullptr || hServiceStatus != d.statusHandle) return Fail(ERROR_INVALID_HANDLE);
  }
  const DWORD error = ScCallError(NtScSetServiceStatus(lpServiceStatus));
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

}  // extern "C"
