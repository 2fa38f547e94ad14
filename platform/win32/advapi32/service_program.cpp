#include "service_program.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "../../base/platform_clock.h"
#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "program_process.h"
#include "../kernel32/last_error.h"

namespace platform::win32::services {
namespace {

constexpr ULONGLONG kSecond100ns = 10'000'000;
constexpr ULONGLONG kRequestWait100ns = 30 * kSecond100ns;
constexpr ULONGLONG kShutdownWait100ns = 20 * kSecond100ns;

struct Control {
  DWORD control = 0;
  DWORD eventType = 0;
  LPVOID eventData = nullptr;
  bool started = false;
  bool done = false;
  DWORD result = ERROR_SUCCESS;
};

// One started service program and its dispatcher.
struct Program {
  std::u16string service;
  std::vector<std::u16string> serviceArguments;  // argv of the service's main function
  std::shared_ptr<ProgramProcess> process;

  std::mutex lock;
  std::condition_variable changed;
  SERVICE_STATUS status{};
  bool connected = false;    // the dispatcher was started
  bool dispatching = false;  // it takes controls
  bool ended = false;        // the entry returned
  std::thread::id dispatcherThread;
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  std::deque<std::shared_ptr<Control>> controls;

  std::thread mainThread;  // started and joined on the program's thread
};

struct Programs {
  std::mutex lock;
  std::map<std::u16string, std::shared_ptr<Program>> byUpcasedService;
  std::map<SERVICE_STATUS_HANDLE, std::weak_ptr<Program>> byStatusHandle;
  ULONG_PTR lastStatusHandle = 0;
};

Programs& ThePrograms() {
  static auto* programs = new Programs();  // lives as long as the process
  return *programs;
}

// The program whose entry or service main function runs on this thread.
thread_local Program* currentProgram = nullptr;

std::shared_ptr<Program> FindProgram(const std::u16string& service) {
  Programs& all = ThePrograms();
  std::lock_guard<std::mutex> guard(all.lock);
  auto it = all.byUpcasedService.find(UpcaseText(service));
  return it == all.byUpcasedService.end() ? nullptr : it->second;
}

std::chrono::steady_clock::time_point DeadlineIn(ULONGLONG platform100ns) {
  return PlatformClock::RealDeadline(platform100ns);
}

// Pointers to each string, ended by a null one, as argv.
std::vector<WCHAR*> ArgvOf(std::vector<std::u16string>& strings) {
  std::vector<WCHAR*> argv;
  for (std::u16string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

void RunServiceMain(Program* program, LPSERVICE_MAIN_FUNCTIONW serviceMain) {
  currentProgram = program;
  std::vector<WCHAR*> argv = ArgvOf(program->serviceArguments);
  serviceMain(static_cast<DWORD>(argv.size() - 1), argv.data());
  currentProgram = nullptr;
}

// What the program's thread does around its entry for the service: the dispatcher finds the
// program there, and the service counts as stopped when the program ends without saying so.
ProgramProcess::Hooks ServiceHooks(const std::shared_ptr<Program>& program) {
  ProgramProcess::Hooks hooks;
  hooks.beforeEntry = [program] { currentProgram = program.get(); };
  hooks.afterEntry = [program] {
    currentProgram = nullptr;
    if (program->mainThread.joinable()) program->mainThread.join();
  };
  hooks.ended = [program] {
    std::lock_guard<std::mutex> guard(program->lock);
    program->ended = true;
    if (program->status.dwCurrentState != SERVICE_STOPPED) {
      program->status.dwCurrentState = SERVICE_STOPPED;
      program->status.dwControlsAccepted = 0;
      program->status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    }
    program->changed.notify_all();
  };
  return hooks;
}

DWORD CallHandler(Program& program, DWORD control, DWORD eventType, LPVOID eventData) {
  LPHANDLER_FUNCTION_EX handler;
  LPVOID context;
  {
    std::lock_guard<std::mutex> guard(program.lock);
    handler = program.handler;
    context = program.context;
  }
  return handler == nullptr ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL : handler(control, eventType, eventData, context);
}

// Hands a control to the dispatcher and waits for the handler's answer. Only a control still
// waiting in the queue can time out: one the handler has begun is waited for, as its event data
// belongs to the caller.
DWORD Deliver(Program& program, DWORD control, DWORD eventType, LPVOID eventData) {
  std::unique_lock<std::mutex> guard(program.lock);
  if (std::this_thread::get_id() == program.dispatcherThread) {
    guard.unlock();
    return CallHandler(program, control, eventType, eventData);
  }
  if (!program.dispatching) return ERROR_SERVICE_NOT_ACTIVE;
  auto request = std::make_shared<Control>();
  request->control = control;
  request->eventType = eventType;
  request->eventData = eventData;
  program.controls.push_back(request);
  program.changed.notify_all();
  if (!program.changed.wait_until(guard, DeadlineIn(kRequestWait100ns), [&] { return request->started; })) {
    std::erase(program.controls, request);
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  program.changed.wait(guard, [&] { return request->done; });
  return request->result;
}

// The dispatcher's loop: controls one at a time until the service has stopped.
void Dispatch(Program& program) {
  std::unique_lock<std::mutex> guard(program.lock);
  for (;;) {
    program.changed.wait(guard, [&] {
      return !program.controls.empty() || program.status.dwCurrentState == SERVICE_STOPPED;
    });
    if (program.controls.empty()) break;
    std::shared_ptr<Control> request = program.controls.front();
    program.controls.pop_front();
    request->started = true;
    guard.unlock();
    DWORD result = CallHandler(program, request->control, request->eventType, request->eventData);
    guard.lock();
    request->result = result;
    request->done = true;
    program.changed.notify_all();
  }
  program.dispatching = false;
  program.dispatcherThread = std::thread::id();
}

bool Accepts(const SERVICE_STATUS& status, DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP: return (status.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return (status.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
    case SERVICE_CONTROL_SHUTDOWN: return (status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) != 0;
    default: return true;
  }
}

// Waits for the program to end; false when it did not in time.
bool AwaitEnd(Program& program, ULONGLONG platform100ns) { return program.process->AwaitEnd(platform100ns); }

void Forget(const std::shared_ptr<Program>& program) {
  Programs& all = ThePrograms();
  std::lock_guard<std::mutex> guard(all.lock);
  all.byUpcasedService.erase(UpcaseText(program->service));
  all.byStatusHandle.erase(program->statusHandle);
}

}  // namespace

DWORD StartServiceProgram(const std::u16string& service, const std::u16string& imagePath,
                          const std::vector<std::u16string>& arguments) {
  if (std::shared_ptr<Program> previous = FindProgram(service)) {
    {
      std::lock_guard<std::mutex> guard(previous->lock);
      if (previous->status.dwCurrentState != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    }
    if (!AwaitEnd(*previous, kRequestWait100ns)) return ERROR_SERVICE_ALREADY_RUNNING;  // its program still runs
    Forget(previous);
  }
  auto program = std::make_shared<Program>();
  program->service = service;
  program->serviceArguments.push_back(service);
  program->serviceArguments.insert(program->serviceArguments.end(), arguments.begin(), arguments.end());
  program->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  program->status.dwCurrentState = SERVICE_START_PENDING;
  DWORD loaded = ProgramProcess::Load(imagePath, &program->process);
  if (loaded != ERROR_SUCCESS) return loaded;
  {
    Programs& all = ThePrograms();
    std::lock_guard<std::mutex> guard(all.lock);
    all.byUpcasedService[UpcaseText(service)] = program;
  }
  program->process->Run(ServiceHooks(program));
  std::unique_lock<std::mutex> guard(program->lock);
  program->changed.wait_until(guard, DeadlineIn(kRequestWait100ns), [&] { return program->connected || program->ended; });
  return program->connected ? ERROR_SUCCESS : ERROR_SERVICE_REQUEST_TIMEOUT;
}

bool ProgramServiceStatus(const std::u16string& service, SERVICE_STATUS* status) {
  std::shared_ptr<Program> program = FindProgram(service);
  if (!program) return false;
  std::lock_guard<std::mutex> guard(program->lock);
  *status = program->status;
  return true;
}

bool IsProgramServiceRunning(const std::u16string& service) {
  SERVICE_STATUS status;
  return ProgramServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED;
}

DWORD ControlServiceProgram(const std::u16string& service, DWORD control, SERVICE_STATUS* status) {
  std::shared_ptr<Program> program = FindProgram(service);
  if (!program) return ERROR_SERVICE_NOT_ACTIVE;
  {
    std::lock_guard<std::mutex> guard(program->lock);
    *status = program->status;
    const DWORD state = program->status.dwCurrentState;
    if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || program->handler == nullptr)
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (!Accepts(program->status, control)) return ERROR_INVALID_SERVICE_CONTROL;
  }
  DWORD result = Deliver(*program, control, 0, nullptr);
  std::lock_guard<std::mutex> guard(program->lock);
  *status = program->status;
  return result;
}

void StopServicePrograms() {
  std::vector<std::shared_ptr<Program>> programs;
  {
    Programs& all = ThePrograms();
    std::lock_guard<std::mutex> guard(all.lock);
    for (auto& [name, program] : all.byUpcasedService) programs.push_back(program);
  }
  for (const std::shared_ptr<Program>& program : programs) {
    SERVICE_STATUS status;
    {
      std::lock_guard<std::mutex> guard(program->lock);
      status = program->status;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) continue;
    if (Accepts(status, SERVICE_CONTROL_SHUTDOWN))
      Deliver(*program, SERVICE_CONTROL_SHUTDOWN, 0, nullptr);
    else if (Accepts(status, SERVICE_CONTROL_STOP))
      Deliver(*program, SERVICE_CONTROL_STOP, 0, nullptr);
  }
  for (const std::shared_ptr<Program>& program : programs) {
    if (AwaitEnd(*program, kShutdownWait100ns)) {
      Forget(program);
      continue;
    }
    VerifierFail("service " + NarrowUtf16(program->service) + ": its program did not end at shutdown");
    program->process->Abandon();
  }
}

}  // namespace platform::win32::services

namespace platform {

ServiceControlCall ServiceControlHandlerFor(SERVICE_STATUS_HANDLE statusHandle) {
  std::weak_ptr<win32::services::Program> weak;
  {
    win32::services::Programs& all = win32::services::ThePrograms();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.byStatusHandle.find(statusHandle);
    if (it == all.byStatusHandle.end()) return {};
    weak = it->second;
  }
  auto program = weak.lock();
  if (!program) return {};
  {
    std::lock_guard<std::mutex> guard(program->lock);
    if (!program->dispatching) return {};
  }
  return [weak](DWORD control, DWORD eventType, LPVOID eventData) -> DWORD {
    auto target = weak.lock();
    return target ? win32::services::Deliver(*target, control, eventType, eventData) : ERROR_SERVICE_NOT_ACTIVE;
  };
}

}  // namespace platform

using namespace platform::win32::services;

extern "C" {

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable) {
  Program* program = currentProgram;
  if (program == nullptr) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  if (lpServiceStartTable == nullptr || lpServiceStartTable[0].lpServiceProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(program->lock);
    if (program->connected) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    program->connected = true;
    program->dispatching = true;
    program->dispatcherThread = std::this_thread::get_id();
    program->changed.notify_all();
  }
  program->mainThread = std::thread(RunServiceMain, program, lpServiceStartTable[0].lpServiceProc);
  Dispatch(*program);
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext) {
  if (lpServiceName == nullptr || lpHandlerProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Program> program = FindProgram(std::u16string(platform::TextView(lpServiceName, 257)));
  bool connected = false;
  if (program) {
    std::lock_guard<std::mutex> guard(program->lock);
    connected = program->connected && !program->ended;
  }
  if (!connected) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  Programs& all = ThePrograms();
  std::lock_guard<std::mutex> allGuard(all.lock);
  std::lock_guard<std::mutex> guard(program->lock);
  program->handler = lpHandlerProc;
  program->context = lpContext;
  if (program->statusHandle == nullptr) {
    all.lastStatusHandle += 0x10;
    program->statusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(0x5C000000 + all.lastStatusHandle);
    all.byStatusHandle[program->statusHandle] = program;
  }
  return program->statusHandle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  if (lpServiceStatus == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Program> program;
  {
    Programs& all = ThePrograms();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.byStatusHandle.find(hServiceStatus);
    if (it != all.byStatusHandle.end()) program = it->second.lock();
  }
  if (!program) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpServiceStatus->dwCurrentState < SERVICE_STOPPED || lpServiceStatus->dwCurrentState > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(program->lock);
  program->status = *lpServiceStatus;
  program->changed.notify_all();
  return TRUE;
}

}  // extern "C"
