// The platform's own controls beside the Windows interface of dispatcher.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "dispatcher.h"
#include "system_thread.h"

namespace platform::kernel {

// The process-wide dispatcher lock: held while a signal state or a wait list changes.
std::unique_lock<std::mutex> LockDispatcher();

void InitializeDispatcherHeader(DISPATCHER_HEADER* header, KOBJECTS type, UCHAR sizeInLongs, LONG signalState);

// After raising `header`'s signal state (dispatcher lock held): satisfies the threads waiting on
// it, in the order they started waiting, as long as the object stays signalled.
void SatisfyWaitersLocked(DISPATCHER_HEADER* header);

// The platform time a wait's time-out names, relative to now, in 100 ns units: a negative
// time-out is relative, a positive one an absolute system time (past ones give 0). Null means
// no time-out (the maximum value).
ULONGLONG TimeoutToRelative100ns(const LARGE_INTEGER* timeout);

// User-mode waits: those a thread makes in the wait system calls, for a program thread that a
// kernel thread serves. When that program has gone (AbortUserWaitsOf), every user-mode wait of the
// serving thread, the one it is blocked in included, returns at once with
// STATUS_THREAD_IS_TERMINATING; the kernel's own waits (for a request it built, a driver's
// KeWaitForSingleObject) go on, as completions still come for them.
//
// A dispatcher wait made while a UserWaitScope lives is a user-mode wait. A wait of its own (a
// condition variable) names in the scope the function that wakes it and checks UserWaitsAborted
// each time it wakes; the function runs without the dispatcher lock, possibly after the scope
// has ended.
class UserWaitScope {
 public:
  explicit UserWaitScope(void (*wake)() = nullptr);
  ~UserWaitScope();
  UserWaitScope(const UserWaitScope&) = delete;
  UserWaitScope& operator=(const UserWaitScope&) = delete;

 private:
  void (*previousWake_)();
  bool previousInScope_;
};

// Whether the calling thread's user-mode waits have been aborted.
bool UserWaitsAborted();

// Ends `thread`'s user-mode waits, now and from now on.
void AbortUserWaitsOf(PKTHREAD thread);

// Where a program's wait call can be answered from, the moment it is satisfied: the thread that
// satisfies it (setting an event, say) hands the program its status at once, under the dispatcher
// lock, instead of waking the kernel thread that serves the call to hand it over; that thread
// still ends the call, but answers nothing. Armed by the serving thread for one wait call; only a
// wait that blocks, as the call's own user-mode wait, is answered early.
struct EarlyWaitAnswer {
  void (*post)(EarlyWaitAnswer* self, NTSTATUS status) = nullptr;
  bool posted = false;  // read by the serving thread once the wait has returned
};
// Arms (or, with null, disarms) the calling thread's next blocking user-mode wait.
void ArmEarlyWaitAnswer(EarlyWaitAnswer* answer);

// What the dispatcher keeps in each thread object for its user-mode waits.
struct UserWaitControl {
  std::atomic<bool> aborted{false};
  std::condition_variable* blocked = nullptr;  // the dispatcher wait it is blocked in (dispatcher lock)
  void (*wake)() = nullptr;                    // wakes its wait outside the dispatcher (dispatcher lock)
};

}  // namespace platform::kernel
