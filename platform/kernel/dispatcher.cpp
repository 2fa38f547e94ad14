#include "dispatcher_control.h"

#include <condition_variable>
#include <limits>
#include <string>
#include <vector>

#include "../base/platform_clock.h"
#include "../base/verifier.h"
#include "irql_control.h"
#include "kernel_mutex_control.h"
#include "system_thread_control.h"

namespace platform::kernel {
namespace {

std::mutex& DispatcherMutex() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads may wait during exit
  return *lock;
}

struct Waiter;

struct WaitBlock {
  LIST_ENTRY entry;  // linked into the object's WaitListHead while the wait runs
  Waiter* waiter;
  ULONG index;
};

struct Waiter {
  std::condition_variable wake;
  PKTHREAD thread;
  WAIT_TYPE type;
  std::vector<DISPATCHER_HEADER*> objects;
  std::vector<WaitBlock> blocks;
  LONG satisfiedIndex = -1;
  bool abandoned = false;  // the wait took a mutex whose owner ended without releasing it
  EarlyWaitAnswer* early = nullptr;  // answers the program's call when the wait is satisfied
};

// Whether the calling thread's dispatcher waits are user-mode waits now (UserWaitScope).
thread_local bool inUserWaitScope = false;
thread_local EarlyWaitAnswer* armedEarlyAnswer = nullptr;

bool IsSignalledFor(const DISPATCHER_HEADER* object, PKTHREAD thread) {
  if (object->Type == MutantObject)
    return object->SignalState > 0 || reinterpret_cast<const KMUTEX*>(object)->OwnerThread == thread;
  return object->SignalState > 0;
}

// What a satisfied wait does to the object; true when it took an abandoned mutex.
bool Consume(DISPATCHER_HEADER* object, PKTHREAD thread) {
  bool abandoned = false;
  switch (object->Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
      object->SignalState = 0;
      break;
    case SemaphoreObject:
      --object->SignalState;
      break;
    case MutantObject:
      if (object->SignalState == 1) abandoned = TakeFreeMutantLocked(reinterpret_cast<KMUTEX*>(object), thread);
      --object->SignalState;
      reinterpret_cast<KMUTEX*>(object)->OwnerThread = thread;
      break;
    default:
      break;
  }
  return abandoned;
}

// The index that satisfies the wait now, or -1.
LONG SatisfiableIndex(const std::vector<DISPATCHER_HEADER*>& objects, WAIT_TYPE type, PKTHREAD thread) {
  if (type == WaitAny) {
    for (size_t i = 0; i < objects.size(); ++i)
      if (IsSignalledFor(objects[i], thread)) return static_cast<LONG>(i);
    return -1;
  }
  for (const DISPATCHER_HEADER* object : objects)
    if (!IsSignalledFor(object, thread)) return -1;
  return 0;
}

// True when the wait took an abandoned mutex.
bool ConsumeForWait(const std::vector<DISPATCHER_HEADER*>& objects, WAIT_TYPE type, LONG index, PKTHREAD thread) {
  if (type == WaitAny) return Consume(objects[index], thread);
  bool abandoned = false;
  for (DISPATCHER_HEADER* object : objects) abandoned = Consume(object, thread) || abandoned;
  return abandoned;
}

NTSTATUS SatisfiedStatus(LONG index, bool abandoned) {
  return (abandoned ? STATUS_ABANDONED_WAIT_0 : STATUS_WAIT_0) + index;
}

void Unlink(Waiter& waiter) {
  for (WaitBlock& block : waiter.blocks) {
    block.entry.Blink->Flink = block.entry.Flink;
    block.entry.Flink->Blink = block.entry.Blink;
    block.entry.Flink = block.entry.Blink = &block.entry;
  }
}

// Tries to satisfy the first waiter on `header` that its signal state lets through.
bool SatisfyOneWaiterLocked(DISPATCHER_HEADER* header) {
  for (LIST_ENTRY* e = header->WaitListHead.Flink; e != &header->WaitListHead; e = e->Flink) {
    WaitBlock* block = CONTAINING_RECORD(e, WaitBlock, entry);
    Waiter& waiter = *block->waiter;
    if (!IsSignalledFor(header, waiter.thread)) continue;
    LONG index = waiter.type == WaitAny ? static_cast<LONG>(block->index)
                                        : SatisfiableIndex(waiter.objects, WaitAll, waiter.thread);
    if (index < 0) continue;
    waiter.abandoned = ConsumeForWait(waiter.objects, waiter.type, index, waiter.thread);
    waiter.satisfiedIndex = index;
    Unlink(waiter);
    if (waiter.early != nullptr) {
      waiter.early->post(waiter.early, SatisfiedStatus(index, waiter.abandoned));
      waiter.early->posted = true;
    }
    waiter.wake.notify_one();
    return true;
  }
  return false;
}

bool Validate(ULONG count, PVOID objects[], PKWAIT_BLOCK waitBlocks, const char* what) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    VerifierFail(std::string(what) + " with " + std::to_string(count) + " objects (1 to 64 allowed)");
    return false;
  }
  if (count > THREAD_WAIT_OBJECTS && waitBlocks == nullptr) {
    VerifierFail(std::string(what) + " on more than 3 objects without a wait block array");
    return false;
  }
  for (ULONG i = 0; i < count; ++i) {
    if (objects[i] == nullptr) {
      VerifierFail(std::string(what) + " on a NULL object");
      return false;
    }
  }
  return true;
}

// An initialised header's wait list links to itself at least (dispatcher lock held).
bool AllInitialisedLocked(const std::vector<DISPATCHER_HEADER*>& objects) {
  for (const DISPATCHER_HEADER* object : objects)
    if (object->WaitListHead.Flink == nullptr || object->WaitListHead.Blink == nullptr) return false;
  return true;
}

NTSTATUS Wait(std::vector<DISPATCHER_HEADER*> objects, WAIT_TYPE type, PLARGE_INTEGER timeout, const char* what) {
  ULONGLONG relative = TimeoutToRelative100ns(timeout);
  if (relative != 0 && KeGetCurrentIrql() >= DISPATCH_LEVEL) {
    VerifierFail(std::string(what) + " with a non-zero time-out at " + IrqlName(KeGetCurrentIrql()));
    relative = 0;  // refuse to block: only look at the current state
  }
  PKTHREAD thread = KeGetCurrentThread();
  UserWaitControl* userWait = inUserWaitScope ? &UserWaitControlOf(thread) : nullptr;
  auto aborted = [userWait] { return userWait != nullptr && userWait->aborted.load(); };
  const bool forever = relative == std::numeric_limits<ULONGLONG>::max();
  const ULONGLONG platformDeadline = forever ? 0 : PlatformClock::InterruptTime100ns() + relative;

  std::unique_lock<std::mutex> lock = LockDispatcher();
  if (!AllInitialisedLocked(objects)) {
    lock.unlock();
    VerifierFail(std::string(what) + " on an object that is not an initialised dispatcher object");
    return STATUS_INVALID_PARAMETER;
  }
  if (aborted()) return STATUS_THREAD_IS_TERMINATING;
  LONG index = SatisfiableIndex(objects, type, thread);
  if (index >= 0) return SatisfiedStatus(index, ConsumeForWait(objects, type, index, thread));
  if (relative == 0) return STATUS_TIMEOUT;

  Waiter waiter;
  waiter.thread = thread;
  waiter.type = type;
  waiter.objects = std::move(objects);
  waiter.blocks.resize(waiter.objects.size());
  for (size_t i = 0; i < waiter.objects.size(); ++i) {
    WaitBlock& block = waiter.blocks[i];
    block.waiter = &waiter;
    block.index = static_cast<ULONG>(i);
    LIST_ENTRY* head = &waiter.objects[i]->WaitListHead;
    block.entry.Flink = head;
    block.entry.Blink = head->Blink;
    head->Blink->Flink = &block.entry;
    head->Blink = &block.entry;
  }
  if (userWait != nullptr) userWait->blocked = &waiter.wake;
  if (userWait != nullptr) std::swap(waiter.early, armedEarlyAnswer);
  while (waiter.satisfiedIndex < 0 && !aborted()) {
    if (forever) {
      waiter.wake.wait(lock);
      continue;
    }
    ULONGLONG now = PlatformClock::InterruptTime100ns();
    if (now >= platformDeadline) break;
    waiter.wake.wait_until(lock, PlatformClock::RealDeadline(platformDeadline - now));
  }
  if (userWait != nullptr) userWait->blocked = nullptr;
  if (waiter.satisfiedIndex < 0) {
    Unlink(waiter);
    return aborted() ? STATUS_THREAD_IS_TERMINATING : STATUS_TIMEOUT;
  }
  return SatisfiedStatus(waiter.satisfiedIndex, waiter.abandoned);
}

}  // namespace

std::unique_lock<std::mutex> LockDispatcher() { return std::unique_lock<std::mutex>(DispatcherMutex()); }

void ArmEarlyWaitAnswer(EarlyWaitAnswer* answer) { armedEarlyAnswer = answer; }

void InitializeDispatcherHeader(DISPATCHER_HEADER* header, KOBJECTS type, UCHAR sizeInLongs, LONG signalState) {
  header->Lock = 0;
  header->Type = static_cast<UCHAR>(type);
  header->Size = sizeInLongs;
  header->SignalState = signalState;
  header->WaitListHead.Flink = header->WaitListHead.Blink = &header->WaitListHead;
}

void SatisfyWaitersLocked(DISPATCHER_HEADER* header) {
  while (header->SignalState > 0 && SatisfyOneWaiterLocked(header)) {
  }
}

UserWaitScope::UserWaitScope(void (*wake)()) : previousInScope_(inUserWaitScope) {
  UserWaitControl& control = UserWaitControlOf(KeGetCurrentThread());
  inUserWaitScope = true;
  auto lock = LockDispatcher();
  previousWake_ = control.wake;
  if (wake != nullptr) control.wake = wake;
}

UserWaitScope::~UserWaitScope() {
  UserWaitControl& control = UserWaitControlOf(KeGetCurrentThread());
  inUserWaitScope = previousInScope_;
  auto lock = LockDispatcher();
  control.wake = previousWake_;
}

bool UserWaitsAborted() { return UserWaitControlOf(KeGetCurrentThread()).aborted.load(); }

void AbortUserWaitsOf(PKTHREAD thread) {
  UserWaitControl& control = UserWaitControlOf(thread);
  void (*wake)() = nullptr;
  {
    auto lock = LockDispatcher();
    control.aborted.store(true);
    if (control.blocked != nullptr) control.blocked->notify_all();
    wake = control.wake;
  }
  if (wake != nullptr) wake();
}

ULONGLONG TimeoutToRelative100ns(const LARGE_INTEGER* timeout) {
  if (timeout == nullptr) return std::numeric_limits<ULONGLONG>::max();
  LONGLONG value = timeout->QuadPart;
  if (value < 0) return static_cast<ULONGLONG>(-value);
  ULONGLONG now = PlatformClock::SystemTime100ns();
  ULONGLONG due = static_cast<ULONGLONG>(value);
  return due > now ? due - now : 0;
}

}  // namespace platform::kernel

extern "C" {

NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
  PVOID objects[1] = {Object};
  if (!platform::kernel::Validate(1, objects, nullptr, "KeWaitForSingleObject")) return STATUS_INVALID_PARAMETER;
  return platform::kernel::Wait({static_cast<DISPATCHER_HEADER*>(Object)}, WaitAny, Timeout, "KeWaitForSingleObject");
}

NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON, KPROCESSOR_MODE,
                                        BOOLEAN, PLARGE_INTEGER Timeout, PKWAIT_BLOCK WaitBlockArray) {
  if (!platform::kernel::Validate(Count, Object, WaitBlockArray, "KeWaitForMultipleObjects"))
    return STATUS_INVALID_PARAMETER;
  std::vector<DISPATCHER_HEADER*> objects;
  for (ULONG i = 0; i < Count; ++i) objects.push_back(static_cast<DISPATCHER_HEADER*>(Object[i]));
  return platform::kernel::Wait(std::move(objects), WaitType, Timeout, "KeWaitForMultipleObjects");
}

}  // extern "C"
