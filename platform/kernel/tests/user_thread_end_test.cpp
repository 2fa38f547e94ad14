// What the end of a program thread does to the kernel threads that served it: their user-mode waits
// are aborted, and the user-mode mutexes a thread owned when it ended are abandoned.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/kernel/dispatcher_control.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/kernel_mutex_control.h"
#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/sync_syscalls.h"
#include "platform/kernel/syscall.h"
#include "platform/kernel/system_thread_control.h"
#include "platform/kernel/tests/program_caller.h"

namespace {

using namespace adapter_test;
using namespace platform::kernel;
using N = platform::syscall_wire::Number;

constexpr ACCESS_MASK kAllAccess = 0x001F0003u;

// Waits (with a generous real deadline) until `condition` holds.
bool WaitUntil(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::yield();
  }
  return false;
}

HANDLE NewEvent(EVENT_TYPE type, BOOLEAN signalled) {
  HANDLE event = nullptr;
  EXPECT_EQ(NtCreateEvent(&event, kAllAccess, nullptr, type, signalled), STATUS_SUCCESS);
  return event;
}

// Whether the thread is in a user-mode wait: blocked in the dispatcher, or (for a wait of its own)
// inside the wait's scope.
bool InUserWait(PKTHREAD thread, bool dispatcherWait) {
  auto lock = LockDispatcher();
  UserWaitControl& control = UserWaitControlOf(thread);
  return dispatcherWait ? control.blocked != nullptr : control.wake != nullptr;
}

// Each user-mode wait, blocked without limit, ends once the thread's user waits are aborted; the
// thread's later user waits end at once, taking nothing, while its kernel waits go on as before.
TEST(UserWaitAbortTest, AbortEndsTheBlockedUserWaitAndEveryLaterOneButNoKernelWait) {
  HANDLE never = NewEvent(NotificationEvent, FALSE);
  HANDLE signalled = NewEvent(SynchronizationEvent, TRUE);
  ULONG queue = 0;
  ASSERT_EQ(NtCreatePlugPlayEventQueue(&queue), STATUS_SUCCESS);
  PNP_USER_EVENT pnpEvent{};
  struct Case {
    const char* what;
    bool dispatcherWait;
    std::vector<uint64_t> args;
    N number;
  } cases[] = {
      {"NtWaitForSingleObject", true, {Address(never), FALSE, 0}, N::NtWaitForSingleObject},
      {"NtWaitForMultipleObjects", true, {1, Address(&never), WaitAll, FALSE, 0}, N::NtWaitForMultipleObjects},
      {"NtGetPlugPlayEvent", false, {queue, 0, Address(&pnpEvent)}, N::NtGetPlugPlayEvent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEVENT kernelEvent;
    KeInitializeEvent(&kernelEvent, NotificationEvent, FALSE);
    std::promise<PKTHREAD> started;
    NTSTATUS blockedWait = STATUS_PENDING, laterWait = STATUS_PENDING, kernelWait = STATUS_PENDING;
    std::thread server([&] {
      started.set_value(KeGetCurrentThread());
      blockedWait = Call(Self(), c.number, c.args);
      LARGE_INTEGER zero{};
      laterWait = Call(Self(), N::NtWaitForSingleObject, {Address(signalled), FALSE, Address(&zero)});
      kernelWait = KeWaitForSingleObject(&kernelEvent, Executive, KernelMode, FALSE, nullptr);
    });
    PKTHREAD thread = started.get_future().get();
    ASSERT_TRUE(WaitUntil([&] { return InUserWait(thread, c.dispatcherWait); }));
    AbortUserWaitsOf(thread);
    KeSetEvent(&kernelEvent, IO_NO_INCREMENT, FALSE);
    server.join();
    EXPECT_EQ(blockedWait, STATUS_THREAD_IS_TERMINATING);
    EXPECT_EQ(laterWait, STATUS_THREAD_IS_TERMINATING);
    EXPECT_EQ(kernelWait, STATUS_WAIT_0);
  }
  EXPECT_EQ(Poll(signalled), STATUS_WAIT_0) << "the aborted waits took nothing";
  EXPECT_EQ(NtClosePlugPlayEventQueue(queue), STATUS_SUCCESS);
  for (HANDLE h : {never, signalled}) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

HANDLE NewMutant() {
  HANDLE mutant = nullptr;
  EXPECT_EQ(NtCreateMutant(&mutant, kAllAccess, nullptr, FALSE), STATUS_SUCCESS);
  return mutant;
}

DWORD WINAPI TakeAndReturn(PVOID mutant) {
  HANDLE handle = mutant;
  return static_cast<DWORD>(NtWaitForMultipleObjects(1, &handle, WaitAny, FALSE, nullptr));
}

DWORD WINAPI TakeAndExitThread(PVOID mutant) {
  TakeAndReturn(mutant);
  ExitUserThread(5);
  return 0;
}

// Runs `start` on a user thread and waits until it has ended.
void RunUserThreadToItsEnd(UserThreadStart start, HANDLE mutant) {
  PETHREAD thread = nullptr;
  ASSERT_EQ(StartUserThread(start, mutant, &thread, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
  DereferenceThreadObject(thread);
}

// A mutex whose owner ended without releasing it goes, abandoned, to the next thread that waits:
// that wait says so once, and the thread owns the mutex.
TEST(AbandonedMutantTest, TheNextOwnerIsToldOnceWhicheverWayTheOwnerEnded) {
  struct Case {
    const char* what;
    std::function<void(HANDLE mutant)> ownAndEnd;
  } cases[] = {
      {"a user thread returns", [](HANDLE m) { RunUserThreadToItsEnd(TakeAndReturn, m); }},
      {"a user thread exits", [](HANDLE m) { RunUserThreadToItsEnd(TakeAndExitThread, m); }},
      {"the program thread a kernel thread served ends",
       [](HANDLE m) {
         std::promise<PKTHREAD> owning;
         std::promise<void> ended;
         std::thread server([&] {
           TakeAndReturn(m);
           owning.set_value(KeGetCurrentThread());
           ended.get_future().wait();
         });
         AbandonMutantsOf(owning.get_future().get());
         ended.set_value();
         server.join();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE mutant = NewMutant();
    c.ownAndEnd(mutant);
    HANDLE waited[2] = {NewEvent(NotificationEvent, FALSE), mutant};
    EXPECT_EQ(NtWaitForMultipleObjects(2, waited, WaitAny, FALSE, nullptr), STATUS_ABANDONED_WAIT_0 + 1);
    EXPECT_EQ(Poll(mutant), STATUS_WAIT_0) << "owned now, and abandoned no more";
    LONG previous = 1;
    EXPECT_EQ(NtReleaseMutant(mutant, &previous), STATUS_SUCCESS);
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(NtReleaseMutant(mutant, nullptr), STATUS_SUCCESS);
    for (HANDLE h : waited) EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
  }
}

// A thread blocked on the mutex when its owner ends gets it at once, abandoned.
TEST(AbandonedMutantTest, AWaiterBlockedWhenTheOwnerEndsTakesItAbandoned) {
  HANDLE mutant = NewMutant();
  ASSERT_EQ(Poll(mutant), STATUS_WAIT_0);
  NTSTATUS waited = STATUS_PENDING;
  std::promise<PKTHREAD> waiting;
  std::thread waiter([&] {
    waiting.set_value(KeGetCurrentThread());
    waited = Call(Self(), N::NtWaitForMultipleObjects, {1, Address(&mutant), WaitAny, FALSE, 0});
    NtReleaseMutant(mutant, nullptr);
  });
  PKTHREAD waiterThread = waiting.get_future().get();
  ASSERT_TRUE(WaitUntil([&] { return InUserWait(waiterThread, true); }));
  AbandonMutantsOf(KeGetCurrentThread());
  waiter.join();
  EXPECT_EQ(waited, STATUS_ABANDONED_WAIT_0);
  EXPECT_EQ(NtReleaseMutant(mutant, nullptr), STATUS_MUTANT_NOT_OWNED) << "abandoned, it was no longer ours";
  EXPECT_EQ(NtClose(mutant), STATUS_SUCCESS);
}

// A mutex that goes while owned (its last handle closed) leaves its owner, whose end then finds
// nothing of it (the sanitizer run shows a use after free otherwise).
TEST(AbandonedMutantTest, AnOwnedMutexThatGoesLeavesNothingForItsOwnersEnd) {
  RunUserThreadToItsEnd(
      [](PVOID) WINAPI -> DWORD {
        HANDLE mutant = NewMutant();
        TakeAndReturn(mutant);
        return static_cast<DWORD>(NtClose(mutant));
      },
      nullptr);
  // A kernel mutex its owner ends with is not the user-mode kind: it is left as it is.
  KMUTEX kernelMutex;
  KeInitializeMutex(&kernelMutex, 0);
  std::thread([&] { KeWaitForSingleObject(&kernelMutex, Executive, KernelMode, FALSE, nullptr); }).join();
  EXPECT_EQ(kernelMutex.Header.SignalState, 0);
  EXPECT_FALSE(kernelMutex.Abandoned);
}

}  // namespace
