#include "user_process_control.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "access_token_control.h"
#include "dispatcher_control.h"
#include "file_io_control.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"

struct ProcessInternals {
  pid_t pid = 0;
  std::u16string imagePath;
  std::u16string commandLine;
  PVOID token = nullptr;   // the primary token, referenced
  UCHAR priorityClass = 2;  // PROCESS_PRIORITY_CLASS_NORMAL
  NTSTATUS exitStatus = STATUS_PENDING;
  bool terminated = false;
  platform::kernel::HandleTable* handles = nullptr;
  std::mutex debugLock;
  std::vector<std::string> debugOutput;
};

struct _EPROCESS {
  DISPATCHER_HEADER Header;  // signalled when the process has ended
  ProcessInternals* internals;
};

namespace platform::kernel {
namespace {

struct ProcessRegistry {
  std::mutex lock;
  std::map<pid_t, PEPROCESS> byId;  // processes whose object still exists
  std::vector<ProcessEndWork> endWork;
};

ProcessRegistry& Registry() {
  static ProcessRegistry* registry = new ProcessRegistry();  // never destroyed: threads act for processes at exit
  return *registry;
}

void DeleteProcess(PVOID body) {
  auto* process = static_cast<PEPROCESS>(body);
  {
    ProcessRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.byId.find(process->internals->pid);
    if (it != registry.byId.end() && it->second == process) registry.byId.erase(it);
  }
  DeleteHandleTable(process->internals->handles);
  ObfDereferenceObject(process->internals->token);
  delete process->internals;
}

// `token` comes with a reference the process takes over.
PEPROCESS NewProcess(pid_t pid, const std::u16string& imagePath, const std::u16string& commandLine, PVOID token) {
  static const bool typeSet = [] {
    SetObjectTypeProcedures(*PsProcessType, DeleteProcess, nullptr);
    return true;
  }();
  (void)typeSet;
  auto* process = static_cast<PEPROCESS>(CreateObject(*PsProcessType, sizeof(_EPROCESS)));
  InitializeDispatcherHeader(&process->Header, ProcessObject, sizeof(DISPATCHER_HEADER) / sizeof(LONG), 0);
  process->internals = new ProcessInternals();
  process->internals->pid = pid;
  process->internals->imagePath = imagePath;
  process->internals->commandLine = commandLine;
  process->internals->token = token;
  process->internals->handles = NewHandleTable();
  ProcessRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.byId[pid] = process;
  return process;
}

thread_local PEPROCESS actingFor = nullptr;

// Cancels every request the process's threads have in flight on the files it holds handles to.
void CancelRequestsOf(PEPROCESS process) {
  for (PVOID file : ReferenceObjectsOfTable(process->internals->handles, *IoFileObjectType)) {
    CancelRequestsOfProcess(static_cast<PFILE_OBJECT>(file), process);
    ObfDereferenceObject(file);
  }
}

}  // namespace

PEPROCESS ComputerUserProcess() {
  // Made once and kept for the life of the kernel: user-mode code in the kernel's own process runs
  // in it.
  static PEPROCESS own = NewProcess(getpid(), u"", u"", CreateComputerUserToken());
  return own;
}

PEPROCESS CurrentUserProcess() { return actingFor != nullptr ? actingFor : ComputerUserProcess(); }

void ActForProcess(PEPROCESS process) { actingFor = process; }

PEPROCESS CreateProgramProcess(pid_t pid, const std::u16string& imagePath, const std::u16string& commandLine,
                               ULONG sessionId, PVOID token) {
  if (token != nullptr)
    ObfReferenceObject(token);
  else
    token = CreateToken(ComputerUserFacts(sessionId, true));
  return NewProcess(pid, imagePath, commandLine, token);
}

PEPROCESS ReferenceProcessById(HANDLE processId) {
  auto pid = static_cast<pid_t>(reinterpret_cast<ULONG_PTR>(processId));
  if (pid == getpid()) {
    ObfReferenceObject(ComputerUserProcess());
    return ComputerUserProcess();
  }
  ProcessRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.byId.find(pid);
  if (it == registry.byId.end()) return nullptr;
  ObfReferenceObject(it->second);
  return it->second;
}

pid_t LinuxProcessOf(PEPROCESS process) { return process->internals->pid; }
HandleTable* HandleTableOf(PEPROCESS process) { return process->internals->handles; }
const std::u16string& ImagePathOf(PEPROCESS process) { return process->internals->imagePath; }
const std::u16string& CommandLineOf(PEPROCESS process) { return process->internals->commandLine; }
ULONG SessionOf(PEPROCESS process) { return FactsOfToken(process->internals->token).sessionId; }
PVOID PrimaryTokenOf(PEPROCESS process) { return process->internals->token; }

UCHAR PriorityClassOf(PEPROCESS process) {
  auto lock = LockDispatcher();
  return process->internals->priorityClass;
}

void SetPriorityClassOf(PEPROCESS process, UCHAR priorityClass) {
  auto lock = LockDispatcher();
  process->internals->priorityClass = priorityClass;
}

NTSTATUS ExitStatusOf(PEPROCESS process) {
  auto lock = LockDispatcher();
  return process->internals->exitStatus;
}

bool ProcessHasEnded(PEPROCESS process) {
  auto lock = LockDispatcher();
  return process->Header.SignalState != 0;
}

std::vector<std::string> DebugOutputOf(PEPROCESS process) {
  std::lock_guard<std::mutex> guard(process->internals->debugLock);
  return process->internals->debugOutput;
}

void AddDebugOutput(PEPROCESS process, std::string record) {
  std::lock_guard<std::mutex> guard(process->internals->debugLock);
  process->internals->debugOutput.push_back(std::move(record));
}

void AddProcessEndWork(ProcessEndWork work) {
  ProcessRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.endWork.push_back(work);
}

void RecordExitStatus(PEPROCESS process, NTSTATUS exitStatus) {
  auto lock = LockDispatcher();
  if (process->internals->exitStatus == STATUS_PENDING) process->internals->exitStatus = exitStatus;
}

void RecordTermination(PEPROCESS process, NTSTATUS exitStatus) {
  auto lock = LockDispatcher();
  if (process->internals->exitStatus != STATUS_PENDING) return;
  process->internals->exitStatus = exitStatus;
  process->internals->terminated = true;
}

bool WasTerminated(PEPROCESS process) {
  auto lock = LockDispatcher();
  return process->internals->terminated;
}

void CancelProcessRequests(PEPROCESS process) { CancelRequestsOf(process); }

std::vector<std::string> EndProcess(PEPROCESS process, NTSTATUS exitStatus, const ProcessEndReport& beforeSignal) {
  if (ProcessHasEnded(process)) return {};
  RecordExitStatus(process, exitStatus);
  CancelRequestsOf(process);
  std::vector<ProcessEndWork> work;
  {
    ProcessRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    work = registry.endWork;
  }
  for (ProcessEndWork end : work) end(process);
  std::vector<std::string> left = CloseAllHandles(process->internals->handles);
  if (beforeSignal) beforeSignal(left);
  auto lock = LockDispatcher();
  process->Header.SignalState = 1;
  SatisfyWaitersLocked(&process->Header);
  return left;
}

}  // namespace platform::kernel

using namespace platform::kernel;

extern "C" {

PEPROCESS NTAPI PsGetCurrentProcess() { return CurrentUserProcess(); }

HANDLE NTAPI PsGetCurrentProcessId() { return PsGetProcessId(CurrentUserProcess()); }

HANDLE NTAPI PsGetProcessId(PEPROCESS Process) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(Process->internals->pid));
}

}  // extern "C"
