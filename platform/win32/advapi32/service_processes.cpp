#include "service_processes.h"

#include <signal.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "../../base/platform_clock.h"
#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../../kernel/access_token_control.h"
#include "../../kernel/dispatcher_control.h"
#include "../../kernel/driver_loader.h"
#include "../../kernel/syscall_server.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/system_thread_control.h"
#include "../../kernel/user_process_control.h"
#include "../kernel32/command_line.h"
#include "../kernel32/status_mapping.h"
#include "service_calls.h"

namespace platform::win32::services {
namespace {

constexpr ULONGLONG kSecond100ns = 10'000'000;
constexpr ULONGLONG kRequestWait100ns = 30 * kSecond100ns;
constexpr ULONGLONG kShutdownWait100ns = 20 * kSecond100ns;

struct Control {
  DWORD control = 0;
  DWORD eventType = 0;
  ULONGLONG eventData = 0;
  bool started = false;
  bool done = false;
  DWORD result = ERROR_SUCCESS;
};

// One started service program: its process and its dispatcher.
struct Program {
  ~Program() {
    if (process != nullptr) ObfDereferenceObject(process);
  }
  std::u16string service;
  std::vector<std::u16string> serviceArguments;  // argv of the service's main function
  PEPROCESS process = nullptr;                   // referenced
  DWORD processId = 0;
  SERVICE_STATUS status{};
  bool connected = false;    // the dispatcher has connected
  bool dispatching = false;  // it takes controls
  bool ended = false;        // the process has ended
  PKTHREAD dispatcher = nullptr;
  std::deque<std::shared_ptr<Control>> controls;
  std::shared_ptr<Control> current;  // the control the handler has
};

// One lock and one condition for all programs: a start, a report, a control, a process's end.
struct Programs {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::u16string, std::shared_ptr<Program>> byUpcasedService;
  int starting = 0;                 // starts whose process is not recorded yet
  std::set<PEPROCESS> endedUnclaimed;  // processes that ended while a start was under way
};

Programs& ThePrograms() {
  static auto* programs = new Programs();  // lives as long as the process
  return *programs;
}

void WakePrograms() {
  Programs& all = ThePrograms();
  std::lock_guard<std::mutex> guard(all.lock);
  all.changed.notify_all();
}

std::chrono::steady_clock::time_point DeadlineIn(ULONGLONG platform100ns) {
  return PlatformClock::RealDeadline(platform100ns);
}

// Called with the lock.
std::shared_ptr<Program> FindLocked(const std::u16string& service) {
  Programs& all = ThePrograms();
  auto it = all.byUpcasedService.find(UpcaseText(service));
  return it == all.byUpcasedService.end() ? nullptr : it->second;
}

// The running program whose process is `process`. Called with the lock.
std::shared_ptr<Program> ProgramOfLocked(PEPROCESS process) {
  for (auto& [name, program] : ThePrograms().byUpcasedService)
    if (program->process == process && !program->ended) return program;
  return nullptr;
}

// Waits (with the lock in `guard`) until `done` holds or the deadline passes; a wait the calling
// program's end aborts. Returns whether `done` holds.
template <class Done>
bool AwaitLocked(std::unique_lock<std::mutex>& guard, std::chrono::steady_clock::time_point deadline, Done done) {
  kernel::UserWaitScope abortable(&WakePrograms);
  Programs& all = ThePrograms();
  while (!done()) {
    if (kernel::UserWaitsAborted()) return false;
    if (all.changed.wait_until(guard, deadline) == std::cv_status::timeout) return done();
  }
  return true;
}

template <class Done>
bool AwaitLocked(std::unique_lock<std::mutex>& guard, Done done) {
  return AwaitLocked(guard, std::chrono::steady_clock::time_point::max(), done);
}

void MarkEndedLocked(Program& program) {
  program.ended = true;
  program.dispatching = false;
  if (program.status.dwCurrentState != SERVICE_STOPPED) {
    program.status.dwCurrentState = SERVICE_STOPPED;
    program.status.dwControlsAccepted = 0;
    program.status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
  }
}

// The command line the program's process gets: the program quoted, so that its argv sees one
// program however many spaces its path has, and then the image path's arguments as written.
std::u16string ProcessCommandLine(const std::u16string& commandLine, const std::u16string& program) {
  if (commandLine.starts_with(u'"') || !commandLine.starts_with(program)) return commandLine;
  return u"\"" + program + u"\"" + commandLine.substr(program.size());
}

// Starts the program's process in session 0 as the system.
DWORD Launch(const std::u16string& imagePath, PEPROCESS* process) {
  const std::u16string commandLine = ExpandedCommandLine(imagePath);
  std::vector<std::u16string> argv;
  if (!ResolveCommandLine(commandLine, &argv)) return ERROR_FILE_NOT_FOUND;
  kernel::ProgramLaunch launch;
  launch.imagePath = argv.front();
  launch.commandLine = ProcessCommandLine(commandLine, argv.front());
  NTSTATUS status = kernel::ResolveImageFile(launch.imagePath, &launch.image);
  if (!NT_SUCCESS(status)) return ERROR_FILE_NOT_FOUND;
  launch.token = kernel::CreateToken(kernel::SystemFacts());
  PETHREAD thread = nullptr;
  status = kernel::StartProgram(launch, process, &thread);
  ObfDereferenceObject(launch.token);  // the process holds its own
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  kernel::DereferenceThreadObject(thread);
  return ERROR_SUCCESS;
}

// Records the started process (or that the start failed), with the lock.
void RecordStartLocked(const std::shared_ptr<Program>& program, PEPROCESS process) {
  Programs& all = ThePrograms();
  if (process != nullptr) {
    program->process = process;
    program->processId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetProcessId(process)));
    all.byUpcasedService[UpcaseText(program->service)] = program;
    if (all.endedUnclaimed.count(process) != 0) MarkEndedLocked(*program);
  }
  if (--all.starting == 0) all.endedUnclaimed.clear();
  all.changed.notify_all();
}

// Waits until an earlier run's process has gone; false when it still runs.
bool AwaitEarlierRunLocked(std::unique_lock<std::mutex>& guard, const std::shared_ptr<Program>& previous) {
  return AwaitLocked(guard, DeadlineIn(kRequestWait100ns), [&] { return previous->ended; });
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

// Hands a control to the dispatcher and waits for the handler's answer.
DWORD Deliver(const std::shared_ptr<Program>& program, DWORD control, DWORD eventType, ULONGLONG eventData) {
  Programs& all = ThePrograms();
  std::unique_lock<std::mutex> guard(all.lock);
  if (!program->dispatching) return ERROR_SERVICE_NOT_ACTIVE;
  auto request = std::make_shared<Control>();
  request->control = control;
  request->eventType = eventType;
  request->eventData = eventData;
  program->controls.push_back(request);
  all.changed.notify_all();
  if (!AwaitLocked(guard, DeadlineIn(kRequestWait100ns), [&] { return request->started || program->ended; }) ||
      !request->started) {
    std::erase(program->controls, request);
    return program->ended ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  if (!AwaitLocked(guard, [&] { return request->done || program->ended; }) || !request->done)
    return ERROR_SERVICE_NOT_ACTIVE;
  return request->result;
}

SERVICE_STATUS_PROCESS FullStatusLocked(const Program& program) {
  SERVICE_STATUS_PROCESS full{};
  std::memcpy(&full, &program.status, sizeof program.status);
  const bool running = !program.ended && program.status.dwCurrentState != SERVICE_STOPPED;
  full.dwProcessId = running ? program.processId : 0;
  return full;
}

// The service arguments as the dispatcher receives them: each ended by a NUL.
std::u16string ArgumentTextOf(const Program& program) {
  std::u16string text;
  for (const std::u16string& argument : program.serviceArguments) text += argument + u'\0';
  return text;
}

void KillProgram(Program& program) {
  kernel::RecordTermination(program.process, STATUS_UNSUCCESSFUL);
  kill(kernel::LinuxProcessOf(program.process), SIGKILL);
}

}  // namespace

DWORD StartServiceProgram(const std::u16string& service, const std::u16string& imagePath,
                          const std::vector<std::u16string>& arguments) {
  Programs& all = ThePrograms();
  auto program = std::make_shared<Program>();
  program->service = service;
  program->serviceArguments.push_back(service);
  program->serviceArguments.insert(program->serviceArguments.end(), arguments.begin(), arguments.end());
  program->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  program->status.dwCurrentState = SERVICE_START_PENDING;
  {
    std::unique_lock<std::mutex> guard(all.lock);
    if (std::shared_ptr<Program> previous = FindLocked(service)) {
      if (previous->status.dwCurrentState != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
      if (!AwaitEarlierRunLocked(guard, previous)) return ERROR_SERVICE_ALREADY_RUNNING;
    }
    ++all.starting;
  }
  PEPROCESS process = nullptr;
  const DWORD launched = Launch(imagePath, &process);
  std::unique_lock<std::mutex> guard(all.lock);
  RecordStartLocked(program, launched == ERROR_SUCCESS ? process : nullptr);
  if (launched != ERROR_SUCCESS) return launched;
  AwaitLocked(guard, DeadlineIn(kRequestWait100ns), [&] { return program->connected || program->ended; });
  return program->connected ? ERROR_SUCCESS : ERROR_SERVICE_REQUEST_TIMEOUT;
}

bool ProgramServiceStatus(const std::u16string& service, SERVICE_STATUS_PROCESS* status) {
  Programs& all = ThePrograms();
  std::lock_guard<std::mutex> guard(all.lock);
  std::shared_ptr<Program> program = FindLocked(service);
  if (!program) return false;
  *status = FullStatusLocked(*program);
  return true;
}

bool IsProgramServiceRunning(const std::u16string& service) {
  SERVICE_STATUS_PROCESS status;
  return ProgramServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED;
}

DWORD ControlServiceProgram(const std::u16string& service, DWORD control, SERVICE_STATUS_PROCESS* status) {
  Programs& all = ThePrograms();
  std::shared_ptr<Program> program;
  {
    std::lock_guard<std::mutex> guard(all.lock);
    program = FindLocked(service);
    if (!program) return ERROR_SERVICE_NOT_ACTIVE;
    *status = FullStatusLocked(*program);
    const DWORD state = program->status.dwCurrentState;
    if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || !program->dispatching)
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (!Accepts(program->status, control)) return ERROR_INVALID_SERVICE_CONTROL;
  }
  DWORD result = Deliver(program, control, 0, 0);
  std::lock_guard<std::mutex> guard(all.lock);
  *status = FullStatusLocked(*program);
  return result;
}

void StopServicePrograms() {
  Programs& all = ThePrograms();
  std::vector<std::shared_ptr<Program>> programs;
  {
    std::lock_guard<std::mutex> guard(all.lock);
    for (auto& [name, program] : all.byUpcasedService) programs.push_back(program);
  }
  for (const std::shared_ptr<Program>& program : programs) {
    SERVICE_STATUS status;
    {
      std::lock_guard<std::mutex> guard(all.lock);
      status = program->status;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) continue;
    if (Accepts(status, SERVICE_CONTROL_SHUTDOWN))
      Deliver(program, SERVICE_CONTROL_SHUTDOWN, 0, 0);
    else if (Accepts(status, SERVICE_CONTROL_STOP))
      Deliver(program, SERVICE_CONTROL_STOP, 0, 0);
  }
  std::unique_lock<std::mutex> guard(all.lock);
  for (const std::shared_ptr<Program>& program : programs) {
    if (all.changed.wait_until(guard, DeadlineIn(kShutdownWait100ns), [&] { return program->ended; })) continue;
    VerifierFail("service " + NarrowUtf16(program->service) + ": its program did not end at shutdown");
    KillProgram(*program);
    all.changed.wait(guard, [&] { return program->ended; });
  }
  for (const std::shared_ptr<Program>& program : programs) all.byUpcasedService.erase(UpcaseText(program->service));
}

void ServiceProcessEnded(PEPROCESS process) {
  Programs& all = ThePrograms();
  std::lock_guard<std::mutex> guard(all.lock);
  std::shared_ptr<Program> program = ProgramOfLocked(process);
  if (program) {
    MarkEndedLocked(*program);
  } else if (all.starting > 0) {
    all.endedUnclaimed.insert(process);
  }
  all.changed.notify_all();
}

}  // namespace platform::win32::services

using namespace platform::win32::services;

extern "C" {

NTSTATUS NtScConnectDispatcher(LPWSTR text, ULONG capacity, ULONG* length) {
  if (length == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  *length = 0;
  Programs& all = ThePrograms();
  std::unique_lock<std::mutex> guard(all.lock);
  PEPROCESS caller = platform::kernel::CurrentUserProcess();
  // A program connecting before its start has been recorded waits for that.
  AwaitLocked(guard, [&] { return ProgramOfLocked(caller) != nullptr || all.starting == 0; });
  std::shared_ptr<Program> program = ProgramOfLocked(caller);
  if (!program) return ScCallAnswer(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  if (program->connected) return ScCallAnswer(ERROR_SERVICE_ALREADY_RUNNING);
  const std::u16string arguments = ArgumentTextOf(*program);
  *length = static_cast<ULONG>(arguments.size());
  if (text == nullptr || capacity < arguments.size()) return ScCallAnswer(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(text, arguments.data(), arguments.size() * sizeof(WCHAR));
  program->connected = true;
  program->dispatching = true;
  program->dispatcher = KeGetCurrentThread();
  all.changed.notify_all();
  return ScCallAnswer(ERROR_SUCCESS);
}

NTSTATUS NtScSetServiceStatus(const SERVICE_STATUS* status) {
  if (status == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
    return ScCallAnswer(ERROR_INVALID_DATA);
  Programs& all = ThePrograms();
  std::lock_guard<std::mutex> guard(all.lock);
  std::shared_ptr<Program> program = ProgramOfLocked(platform::kernel::CurrentUserProcess());
  if (!program || !program->connected) return ScCallAnswer(ERROR_INVALID_HANDLE);
  program->status = *status;
  all.changed.notify_all();
  return ScCallAnswer(ERROR_SUCCESS);
}

NTSTATUS NtScNextControl(ULONG answered, DWORD answer, SC_CONTROL_RECORD* next) {
  if (next == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  *next = SC_CONTROL_RECORD{};
  Programs& all = ThePrograms();
  std::unique_lock<std::mutex> guard(all.lock);
  std::shared_ptr<Program> program = ProgramOfLocked(platform::kernel::CurrentUserProcess());
  if (!program || !program->dispatching || program->dispatcher != KeGetCurrentThread())
    return ScCallAnswer(ERROR_SERVICE_NOT_ACTIVE);
  if (answered != 0 && program->current) {
    program->current->result = answer;
    program->current->done = true;
    program->current.reset();
    all.changed.notify_all();
  }
  const bool taken = AwaitLocked(guard, [&] {
    return !program->controls.empty() || program->status.dwCurrentState == SERVICE_STOPPED || program->ended;
  });
  if (!taken || program->ended) return ScCallAnswer(ERROR_SERVICE_NOT_ACTIVE);
  if (program->controls.empty()) {
    program->dispatching = false;
    next->kind = ScNextStopped;
    all.changed.notify_all();
    return ScCallAnswer(ERROR_SUCCESS);
  }
  program->current = program->controls.front();
  program->controls.pop_front();
  program->current->started = true;
  next->kind = ScNextControl;
  next->control = program->current->control;
  next->eventType = program->current->eventType;
  next->eventData = program->current->eventData;
  all.changed.notify_all();
  return ScCallAnswer(ERROR_SUCCESS);
}

NTSTATUS NtScControlOwnService(DWORD control, DWORD eventType, ULONGLONG eventData, DWORD* answer) {
  if (answer == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  *answer = 0;
  std::shared_ptr<Program> program;
  {
    Programs& all = ThePrograms();
    std::lock_guard<std::mutex> guard(all.lock);
    program = ProgramOfLocked(platform::kernel::CurrentUserProcess());
    if (!program || !program->dispatching) return ScCallAnswer(ERROR_SERVICE_NOT_ACTIVE);
    if (program->dispatcher == KeGetCurrentThread()) return ScCallAnswer(ERROR_INVALID_PARAMETER);  // it calls its handler itself
  }
  *answer = Deliver(program, control, eventType, eventData);
  return ScCallAnswer(ERROR_SUCCESS);
}

}  // extern "C"
