#include "system_thread_control.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "../base/verifier.h"
#include "dispatcher_control.h"
#include "irql_control.h"
#include "kernel_mutex_control.h"

struct _KTHREAD {
  DISPATCHER_HEADER Header;  // signalled when the thread has ended
  std::atomic<LONG> references{1};
  KPRIORITY priority = 8;
  std::atomic<LONG> basePriority{0};  // THREAD_PRIORITY_* as user mode last set it
  HANDLE threadId = nullptr;
  bool systemThread = false;
  NTSTATUS exitStatus = STATUS_SUCCESS;
  platform::kernel::UserWaitControl userWaits;
  LIST_ENTRY ownedMutants;
};

struct _ETHREAD {
  _KTHREAD Tcb;
};

namespace platform::kernel {
namespace {

// PsTerminateSystemThread unwinds the thread's own stack to the start routine's caller.
struct ThreadTermination {};

std::atomic<ThreadHandleInserter> handleInserter{nullptr};

HANDLE CurrentTid() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(syscall(SYS_gettid))); }

PETHREAD NewThreadObject() {
  auto* thread = new _ETHREAD;
  InitializeDispatcherHeader(&thread->Tcb.Header, ThreadObject, sizeof(DISPATCHER_HEADER) / sizeof(LONG), 0);
  thread->Tcb.ownedMutants.Flink = thread->Tcb.ownedMutants.Blink = &thread->Tcb.ownedMutants;
  return thread;
}

// The user-mode mutexes the thread still owns are abandoned, then waiters on the thread see it end.
void MarkEnded(PETHREAD thread) {
  AbandonMutantsOf(&thread->Tcb);
  auto lock = LockDispatcher();
  thread->Tcb.Header.SignalState = 1;
  SatisfyWaitersLocked(&thread->Tcb.Header);
}

// The thread object of the calling thread; threads the platform did not start as system threads
// get one when they first ask, signalled and released when they end.
struct CurrentThreadSlot {
  PETHREAD thread = nullptr;
  ~CurrentThreadSlot() {
    if (thread == nullptr || thread->Tcb.systemThread) return;
    MarkEnded(thread);
    DereferenceThreadObject(thread);
  }
};
thread_local CurrentThreadSlot currentThread;

void RunSystemThread(PETHREAD thread, PKSTART_ROUTINE start, PVOID context, std::promise<HANDLE>* started) {
  thread->Tcb.threadId = CurrentTid();
  currentThread.thread = thread;
  SetCurrentIrql(PASSIVE_LEVEL);
  started->set_value(thread->Tcb.threadId);
  try {
    start(context);
  } catch (const ThreadTermination&) {
  }
  CheckIrqlRestored("system thread start routine", PASSIVE_LEVEL);
  MarkEnded(thread);
  currentThread.thread = nullptr;
  DereferenceThreadObject(thread);
}

// `started` (null for a thread whose id was given before it started) hears the thread's own id.
void RunUserThread(PETHREAD thread, UserThreadStart start, PVOID argument, std::promise<HANDLE>* started) {
  currentThread.thread = thread;
  SetCurrentIrql(PASSIVE_LEVEL);
  if (started != nullptr) {
    thread->Tcb.threadId = CurrentTid();
    started->set_value(thread->Tcb.threadId);
  }
  try {
    thread->Tcb.exitStatus = static_cast<NTSTATUS>(start(argument));
  } catch (const ThreadTermination&) {
  }
  MarkEnded(thread);
  currentThread.thread = nullptr;
  DereferenceThreadObject(thread);
}

}  // namespace

NTSTATUS StartUserThread(UserThreadStart start, PVOID argument, PETHREAD* thread, HANDLE* threadId) {
  PETHREAD created = NewThreadObject();
  ReferenceThreadObject(created);  // the caller's; the creation reference passes to the thread
  std::promise<HANDLE> started;
  try {
    std::thread(RunUserThread, created, start, argument, &started).detach();
  } catch (const std::system_error&) {
    DereferenceThreadObject(created);
    DereferenceThreadObject(created);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  HANDLE tid = started.get_future().get();
  *thread = created;
  if (threadId != nullptr) *threadId = tid;
  return STATUS_SUCCESS;
}

NTSTATUS StartUserThreadFor(HANDLE threadId, UserThreadStart start, PVOID argument, PETHREAD* thread) {
  PETHREAD created = NewThreadObject();
  created->Tcb.threadId = threadId;
  ReferenceThreadObject(created);  // the caller's; the creation reference passes to the thread
  try {
    std::thread(RunUserThread, created, start, argument, nullptr).detach();
  } catch (const std::system_error&) {
    DereferenceThreadObject(created);
    DereferenceThreadObject(created);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *thread = created;
  return STATUS_SUCCESS;
}

void ExitUserThread(NTSTATUS exitStatus) {
  PETHREAD thread = currentThread.thread;
  if (thread == nullptr || thread->Tcb.systemThread) {
    platform::VerifierFail("ExitThread called on a thread the user-mode thread services did not start");
    return;
  }
  thread->Tcb.exitStatus = exitStatus;
  throw ThreadTermination{};
}

bool ThreadHasEnded(PKTHREAD thread, NTSTATUS* exitStatus) {
  auto lock = LockDispatcher();
  if (exitStatus != nullptr) *exitStatus = thread->exitStatus;
  return thread->Header.SignalState != 0;
}

HANDLE ThreadIdOf(PKTHREAD thread) { return thread->threadId; }

void SetThreadIdOf(PKTHREAD thread, HANDLE threadId) {
  auto lock = LockDispatcher();
  thread->threadId = threadId;
}

UserWaitControl& UserWaitControlOf(PKTHREAD thread) { return thread->userWaits; }

LIST_ENTRY& OwnedMutantsOf(PKTHREAD thread) { return thread->ownedMutants; }

void ReferenceThreadObject(PETHREAD thread) { thread->Tcb.references.fetch_add(1); }

void DereferenceThreadObject(PETHREAD thread) {
  if (thread->Tcb.references.fetch_sub(1) == 1) delete thread;
}

void SetThreadHandleInserter(ThreadHandleInserter inserter) { handleInserter.store(inserter); }

KPRIORITY ThreadPriority(PKTHREAD thread) { return thread->priority; }

LONG ThreadBasePriorityOf(PKTHREAD thread) { return thread->basePriority.load(); }
void SetThreadBasePriority(PKTHREAD thread, LONG basePriority) { thread->basePriority.store(basePriority); }

}  // namespace platform::kernel

using namespace platform::kernel;

extern "C" {

NTSTATUS NTAPI PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES, HANDLE,
                                    PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine, PVOID StartContext) {
  if (IrqlAbove(PASSIVE_LEVEL, "PsCreateSystemThread")) return STATUS_INVALID_DEVICE_STATE;
  ThreadHandleInserter inserter = handleInserter.load();
  if (inserter == nullptr) return STATUS_NOT_IMPLEMENTED;
  PETHREAD thread = NewThreadObject();
  thread->Tcb.systemThread = true;
  NTSTATUS status = inserter(thread, DesiredAccess, ThreadHandle);
  if (!NT_SUCCESS(status)) {
    DereferenceThreadObject(thread);
    return status;
  }
  // The creation reference passes to the running thread.
  std::promise<HANDLE> started;
  std::thread(RunSystemThread, thread, StartRoutine, StartContext, &started).detach();
  HANDLE tid = started.get_future().get();
  if (ClientId != nullptr) {
    ClientId->UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(getpid()));
    ClientId->UniqueThread = tid;
  }
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS ExitStatus) {
  PETHREAD thread = currentThread.thread;
  if (thread == nullptr || !thread->Tcb.systemThread) {
    platform::VerifierFail("PsTerminateSystemThread called outside a system thread");
    return STATUS_INVALID_PARAMETER;
  }
  thread->Tcb.exitStatus = ExitStatus;
  throw ThreadTermination{};
}

PKTHREAD NTAPI KeGetCurrentThread() { return &PsGetCurrentThread()->Tcb; }

PETHREAD NTAPI PsGetCurrentThread() {
  if (currentThread.thread == nullptr) {
    currentThread.thread = NewThreadObject();
    currentThread.thread->Tcb.threadId = CurrentTid();
  }
  return currentThread.thread;
}

HANDLE NTAPI PsGetCurrentThreadId() { return PsGetCurrentThread()->Tcb.threadId; }

KPRIORITY NTAPI KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority) {
  KPRIORITY old = Thread->priority;
  if (Priority < LOW_PRIORITY || Priority > HIGH_PRIORITY) {
    platform::VerifierFail("KeSetPriorityThread to priority " + std::to_string(Priority) + " (0 to 31 allowed)");
    return old;
  }
  Thread->priority = Priority;
  return old;
}

}  // extern "C"
