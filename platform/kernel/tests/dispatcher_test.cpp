#include "platform/kernel/dispatcher_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/platform_clock.h"
#include "platform/base/verifier.h"
#include "platform/kernel/fast_mutex.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/kernel_mutex.h"

namespace {

using platform::PlatformClock;

LARGE_INTEGER Relative(LONGLONG units100ns) {
  LARGE_INTEGER t;
  t.QuadPart = -units100ns;
  return t;
}

NTSTATUS Poll(PVOID object) {
  LARGE_INTEGER zero{};
  return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &zero);
}

// Waits (with a generous real deadline) until `condition` holds.
template <typename Condition>
bool WaitUntil(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::yield();
  }
  return false;
}

// Waits until `count` waits are blocked on `header`.
bool WaitUntilWaiting(DISPATCHER_HEADER* header, int count = 1) {
  return WaitUntil([&] {
    auto lock = platform::kernel::LockDispatcher();
    int n = 0;
    for (LIST_ENTRY* e = header->WaitListHead.Flink; e != &header->WaitListHead; e = e->Flink) ++n;
    return n >= count;
  });
}

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override { PlatformClock::SetTimeScale(1000.0); }
  void TearDown() override { PlatformClock::SetTimeScale(1.0); }
};

TEST_F(Dispatcher, SynchronizationEventsLetOneWaitThroughNotificationEventsStaySet) {
  struct Case {
    EVENT_TYPE type;
    NTSTATUS secondWait;
    LONG stateAfter;
  } cases[] = {{SynchronizationEvent, STATUS_TIMEOUT, 0}, {NotificationEvent, STATUS_WAIT_0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KEVENT event;
    KeInitializeEvent(&event, c.type, FALSE);
    EXPECT_EQ(Poll(&event), STATUS_TIMEOUT);
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 1);
    EXPECT_EQ(Poll(&event), STATUS_WAIT_0);
    EXPECT_EQ(Poll(&event), c.secondWait);
    EXPECT_EQ(KeReadStateEvent(&event), c.stateAfter);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeResetEvent(&event), 1);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
  }
}

TEST_F(Dispatcher, ASignalReleasesBlockedWaitersAtOnceEvenIfClearedRightAfter) {
  struct Case {
    EVENT_TYPE type;
    int releasedBySet;
  } cases[] = {{SynchronizationEvent, 1}, {NotificationEvent, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KEVENT event;
    KeInitializeEvent(&event, c.type, FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.emplace_back([&] {
        EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
        ++released;
      });
    }
    ASSERT_TRUE(WaitUntilWaiting(&event.Header, 2));
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    KeClearEvent(&event);
    ASSERT_TRUE(WaitUntil([&] { return released.load() >= c.releasedBySet; }));
    if (c.releasedBySet == 1) {
      EXPECT_TRUE(WaitUntilWaiting(&event.Header, 1)) << "the second waiter stays blocked";
      KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    }
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
  }
}

TEST_F(Dispatcher, RelativeAndAbsoluteTimeoutsExpireNoEarlierThanAsked) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  constexpr LONGLONG kSecond = 10000000;

  ULONGLONG start = PlatformClock::InterruptTime100ns();
  LARGE_INTEGER relative = Relative(kSecond);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &relative), STATUS_TIMEOUT);
  EXPECT_GE(PlatformClock::InterruptTime100ns() - start, static_cast<ULONGLONG>(kSecond));

  start = PlatformClock::InterruptTime100ns();
  LARGE_INTEGER absolute;
  absolute.QuadPart = static_cast<LONGLONG>(PlatformClock::SystemTime100ns()) + 2 * kSecond;
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &absolute), STATUS_TIMEOUT);
  EXPECT_GE(PlatformClock::InterruptTime100ns() - start, static_cast<ULONGLONG>(2 * kSecond));

  LARGE_INTEGER past;
  past.QuadPart = static_cast<LONGLONG>(PlatformClock::SystemTime100ns()) - kSecond;
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &past), STATUS_TIMEOUT);

  // A signal before the time-out ends the wait with success.
  std::thread setter([&] {
    ASSERT_TRUE(WaitUntilWaiting(&event.Header));
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
  });
  LARGE_INTEGER longWait = Relative(3600 * kSecond);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &longWait), STATUS_WAIT_0);
  setter.join();
}

TEST_F(Dispatcher, WaitAnyNamesTheFirstSignalledObjectWaitAllNeedsEveryOne) {
  KEVENT a, b, c;
  KeInitializeEvent(&a, SynchronizationEvent, FALSE);
  KeInitializeEvent(&b, SynchronizationEvent, FALSE);
  KeInitializeEvent(&c, NotificationEvent, FALSE);
  PVOID objects[] = {&a, &b, &c};
  LARGE_INTEGER zero{};

  KeSetEvent(&b, IO_NO_INCREMENT, FALSE);
  KeSetEvent(&c, IO_NO_INCREMENT, FALSE);
  EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
            STATUS_WAIT_1);
  EXPECT_EQ(KeReadStateEvent(&b), 0) << "only the object that satisfied WaitAny is consumed";
  EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
            STATUS_WAIT_0 + 2);

  KeSetEvent(&b, IO_NO_INCREMENT, FALSE);
  EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
            STATUS_TIMEOUT);
  EXPECT_EQ(KeReadStateEvent(&b), 1) << "a WaitAll that is not satisfied consumes nothing";

  // A blocked WaitAll ends only when the last object is signalled, and then takes them all.
  std::thread setter([&] {
    ASSERT_TRUE(WaitUntilWaiting(&a.Header));
    KeSetEvent(&a, IO_NO_INCREMENT, FALSE);
  });
  LARGE_INTEGER hour = Relative(36000000000LL);
  EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAll, Executive, KernelMode, FALSE, &hour, nullptr),
            STATUS_WAIT_0);
  setter.join();
  EXPECT_EQ(KeReadStateEvent(&a), 0);
  EXPECT_EQ(KeReadStateEvent(&b), 0);
  EXPECT_EQ(KeReadStateEvent(&c), 1);
}

TEST_F(Dispatcher, AMutexIsRecursiveForItsOwnerAndHeldAgainstOthers) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
  auto otherThreadPoll = [&] {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    std::thread([&] { status = Poll(&mutex); }).join();
    return status;
  };
  EXPECT_EQ(otherThreadPoll(), STATUS_TIMEOUT);
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -2);
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
  EXPECT_EQ(otherThreadPoll(), STATUS_TIMEOUT);
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
  EXPECT_EQ(mutex.OwnerThread, nullptr);

  platform::ScopedVerifierCapture capture;
  KeReleaseMutex(&mutex, FALSE);
  EXPECT_TRUE(capture.Saw("KeReleaseMutex by a thread that does not own the mutex"));
  EXPECT_EQ(mutex.Header.SignalState, 1);

  // Another thread takes it and ends still holding it: it stays held against us.
  std::thread([&] { EXPECT_EQ(Poll(&mutex), STATUS_WAIT_0); }).join();
  EXPECT_EQ(Poll(&mutex), STATUS_TIMEOUT);
}

TEST_F(Dispatcher, FastMutexExcludesOtherThreadsAtApcLevel) {
  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  constexpr int kThreads = 6;
  constexpr int kRounds = 5000;
  long long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ExAcquireFastMutex(&mutex);
        EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
        ++counter;
        ExReleaseFastMutex(&mutex);
      }
      EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(mutex.Count, 1);
}

TEST_F(Dispatcher, FastMutexMisuseIsReportedAndRefused) {
  platform::ScopedVerifierCapture capture;
  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  ExAcquireFastMutex(&mutex);
  ExAcquireFastMutex(&mutex);
  EXPECT_TRUE(capture.Saw("acquired recursively"));
  std::thread([&] { ExReleaseFastMutex(&mutex); }).join();
  EXPECT_TRUE(capture.Saw("ExReleaseFastMutex by a thread that does not own the fast mutex"));
  ExReleaseFastMutex(&mutex);
  EXPECT_EQ(mutex.Count, 1);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  KIRQL old = KeRaiseIrqlToDpcLevel();
  ExAcquireFastMutex(&mutex);
  EXPECT_TRUE(capture.Saw("ExAcquireFastMutex at DISPATCH_LEVEL"));
  KeLowerIrql(old);
  EXPECT_EQ(mutex.Count, 1);
}

TEST_F(Dispatcher, ABlockingWaitAtDispatchLevelIsRefusedAPollIsAllowed) {
  platform::ScopedVerifierCapture capture;
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  KIRQL old = KeRaiseIrqlToDpcLevel();
  EXPECT_EQ(Poll(&event), STATUS_TIMEOUT);
  EXPECT_TRUE(capture.Failures().empty());
  LARGE_INTEGER hour = Relative(36000000000LL);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &hour), STATUS_TIMEOUT);
  EXPECT_TRUE(capture.Saw("KeWaitForSingleObject with a non-zero time-out at DISPATCH_LEVEL"));
  capture.Clear();
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
  EXPECT_TRUE(capture.Saw("non-zero time-out"));
  KeLowerIrql(old);
}

TEST_F(Dispatcher, WaitsOnObjectsThatAreNotDispatcherObjectsAreRefused) {
  platform::ScopedVerifierCapture capture;
  KEVENT zeroed{};
  EXPECT_EQ(Poll(&zeroed), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(capture.Saw("not an initialised dispatcher object"));
  KEVENT events[4];
  PVOID objects[4];
  for (int i = 0; i < 4; ++i) {
    KeInitializeEvent(&events[i], NotificationEvent, TRUE);
    objects[i] = &events[i];
  }
  EXPECT_EQ(KeWaitForMultipleObjects(4, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
            STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(capture.Saw("more than 3 objects without a wait block array"));
  KWAIT_BLOCK blocks[4];
  EXPECT_EQ(KeWaitForMultipleObjects(4, objects, WaitAll, Executive, KernelMode, FALSE, nullptr, blocks),
            STATUS_WAIT_0);
}

}  // namespace
