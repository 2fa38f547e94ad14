#include "platform/kernel/kernel_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/platform_clock.h"
#include "platform/base/verifier.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/kernel_time.h"

namespace {

using platform::PlatformClock;

constexpr LONGLONG kMillisecond = 10000;
constexpr LONGLONG kHour = 3600LL * 10000000;

LARGE_INTEGER Relative(LONGLONG units100ns) {
  LARGE_INTEGER t;
  t.QuadPart = -units100ns;
  return t;
}

// Waits for `object` at most an hour of platform time (seconds of real time at the test's scale).
NTSTATUS WaitLong(PVOID object) {
  LARGE_INTEGER hour = Relative(kHour);
  return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &hour);
}

class TimerDpc : public ::testing::Test {
 protected:
  void SetUp() override { PlatformClock::SetTimeScale(100.0); }
  void TearDown() override { PlatformClock::SetTimeScale(1.0); }
};

// Counts DPC runs; signals `reached` at the n-th.
struct DpcProbe {
  std::atomic<int> runs{0};
  int signalAt = 1;
  KEVENT reached;
  std::atomic<KIRQL> irql{0xFF};
  std::atomic<std::thread::id> thread;
  std::atomic<ULONGLONG> lastTime{0};
  std::atomic<ULONG_PTR> argument1{0};

  DpcProbe() { KeInitializeEvent(&reached, NotificationEvent, FALSE); }

  static VOID NTAPI Routine(PKDPC, PVOID context, PVOID argument1, PVOID argument2) {
    auto* probe = static_cast<DpcProbe*>(context);
    probe->irql = KeGetCurrentIrql();
    probe->thread = std::this_thread::get_id();
    ULARGE_INTEGER time;
    time.LowPart = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(argument1));
    time.HighPart = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(argument2));
    probe->lastTime = time.QuadPart;
    probe->argument1 = reinterpret_cast<ULONG_PTR>(argument1);
    if (++probe->runs == probe->signalAt) KeSetEvent(&probe->reached, IO_NO_INCREMENT, FALSE);
  }
};

TEST_F(TimerDpc, APeriodicTimerQueuesItsDpcEveryPeriodUntilCancelled) {
  DpcProbe probe;
  probe.signalAt = 5;
  KDPC dpc;
  KeInitializeDpc(&dpc, DpcProbe::Routine, &probe);
  KTIMER timer;
  KeInitializeTimer(&timer);
  const ULONGLONG start = KeQueryInterruptTime();
  EXPECT_FALSE(KeSetTimerEx(&timer, Relative(10 * kMillisecond), 10, &dpc));
  ASSERT_EQ(WaitLong(&probe.reached), STATUS_WAIT_0);
  EXPECT_TRUE(KeCancelTimer(&timer));
  EXPECT_FALSE(KeCancelTimer(&timer));
  KeFlushQueuedDpcs();
  const int runs = probe.runs.load();
  EXPECT_GE(runs, 5);
  EXPECT_EQ(probe.irql.load(), DISPATCH_LEVEL);
  EXPECT_NE(probe.thread.load(), std::this_thread::get_id());
  // The fifth expiry is due 50 ms after the start at the earliest; the DPC is told the time.
  EXPECT_GE(probe.lastTime.load(), start + 50 * kMillisecond);
  EXPECT_TRUE(KeReadStateTimer(&timer));
}

TEST_F(TimerDpc, TimersSignalWhenDueAndSettingOneAgainRearmsIt) {
  struct Case {
    TIMER_TYPE type;
    BOOLEAN stateAfterWait;
  } cases[] = {{NotificationTimer, TRUE}, {SynchronizationTimer, FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KTIMER timer;
    KeInitializeTimerEx(&timer, c.type);
    EXPECT_FALSE(KeSetTimer(&timer, Relative(kHour), nullptr));
    const ULONGLONG start = KeQueryInterruptTime();
    EXPECT_TRUE(KeSetTimer(&timer, Relative(20 * kMillisecond), nullptr)) << "the timer was set already";
    EXPECT_EQ(WaitLong(&timer), STATUS_WAIT_0);
    EXPECT_GE(KeQueryInterruptTime() - start, static_cast<ULONGLONG>(20 * kMillisecond));
    EXPECT_EQ(KeReadStateTimer(&timer), c.stateAfterWait);
    EXPECT_FALSE(KeCancelTimer(&timer)) << "a one-shot timer is no longer set once it expired";
  }

  // A due time of 0 expires at once; an absolute due time is a system time.
  KTIMER now;
  KeInitializeTimer(&now);
  KeSetTimer(&now, LARGE_INTEGER{}, nullptr);
  EXPECT_EQ(WaitLong(&now), STATUS_WAIT_0);
  LARGE_INTEGER absolute;
  KeQuerySystemTime(&absolute);
  absolute.QuadPart += kHour;
  KeSetTimer(&now, absolute, nullptr);
  EXPECT_FALSE(KeReadStateTimer(&now)) << "setting a timer clears its signal";
  absolute.QuadPart -= kHour - 30 * kMillisecond;
  EXPECT_TRUE(KeSetTimer(&now, absolute, nullptr));
  EXPECT_EQ(WaitLong(&now), STATUS_WAIT_0);
  LARGE_INTEGER after;
  KeQuerySystemTime(&after);
  EXPECT_GE(after.QuadPart, absolute.QuadPart);
}

TEST_F(TimerDpc, ACancelledTimerNeitherSignalsNorQueuesItsDpc) {
  DpcProbe probe;
  KDPC dpc;
  KeInitializeDpc(&dpc, DpcProbe::Routine, &probe);
  KTIMER cancelled;
  KeInitializeTimer(&cancelled);
  // Set and cancelled at real speed, so it cannot expire in between however slow the machine.
  PlatformClock::SetTimeScale(1.0);
  KeSetTimer(&cancelled, Relative(10 * 10000000LL), &dpc);
  EXPECT_TRUE(KeCancelTimer(&cancelled));
  PlatformClock::SetTimeScale(100.0);
  // A later timer expiring proves the cancelled one's due time has passed.
  KTIMER later;
  KeInitializeTimer(&later);
  KeSetTimer(&later, Relative(20 * 10000000LL), nullptr);
  ASSERT_EQ(WaitLong(&later), STATUS_WAIT_0);
  KeFlushQueuedDpcs();
  EXPECT_FALSE(KeReadStateTimer(&cancelled));
  EXPECT_EQ(probe.runs.load(), 0);
}

// Holds the DPC thread until released, so that DPCs queued meanwhile stay queued.
struct DpcBlocker {
  std::atomic<bool> running{false};
  std::atomic<bool> release{false};
  KDPC dpc;
  DpcBlocker() { KeInitializeDpc(&dpc, Routine, this); }
  static VOID NTAPI Routine(PKDPC, PVOID context, PVOID, PVOID) {
    auto* self = static_cast<DpcBlocker*>(context);
    self->running = true;
    while (!self->release) std::this_thread::yield();
  }
};

TEST_F(TimerDpc, ADpcIsQueuedOnceAndFlushWaitsForEveryQueuedDpc) {
  DpcBlocker blocker;
  ASSERT_TRUE(KeInsertQueueDpc(&blocker.dpc, nullptr, nullptr));
  DpcProbe probe;
  KDPC dpc;
  KeInitializeDpc(&dpc, DpcProbe::Routine, &probe);

  EXPECT_TRUE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(1), nullptr));
  EXPECT_FALSE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(2), nullptr)) << "already queued";
  EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
  EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(3), nullptr));
  EXPECT_FALSE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(4), nullptr));

  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    KeFlushQueuedDpcs();
    flushed = true;
    EXPECT_EQ(probe.runs.load(), 1) << "flush returned before a queued DPC ran";
  });
  blocker.release = true;
  flusher.join();
  EXPECT_TRUE(flushed.load());
  EXPECT_EQ(probe.runs.load(), 1);
  EXPECT_EQ(probe.argument1.load(), 3u) << "the arguments are those of the insert that queued it";
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr)) << "a DPC that ran can be queued again";
  KeFlushQueuedDpcs();
  EXPECT_EQ(probe.runs.load(), 2);
}

VOID NTAPI RaisingDpc(PKDPC, PVOID, PVOID, PVOID) {
  KIRQL old;
  KeRaiseIrql(HIGH_LEVEL, &old);
}

TEST_F(TimerDpc, DpcMisuseIsReported) {
  platform::ScopedVerifierCapture capture;
  KDPC raising;
  KeInitializeDpc(&raising, RaisingDpc, nullptr);
  KeInsertQueueDpc(&raising, nullptr, nullptr);
  KeFlushQueuedDpcs();
  EXPECT_TRUE(capture.Saw("DPC routine returned at IRQL 15 but was called at DISPATCH_LEVEL: IRQL not restored"));

  KDPC zeroed{};
  EXPECT_FALSE(KeInsertQueueDpc(&zeroed, nullptr, nullptr));
  EXPECT_TRUE(capture.Saw("KeInsertQueueDpc of a DPC that KeInitializeDpc did not initialise"));

  KIRQL old = KeRaiseIrqlToDpcLevel();
  KeFlushQueuedDpcs();
  EXPECT_TRUE(capture.Saw("KeFlushQueuedDpcs at DISPATCH_LEVEL"));
  LARGE_INTEGER second = Relative(10000000);
  KeDelayExecutionThread(KernelMode, FALSE, &second);
  EXPECT_TRUE(capture.Saw("KeDelayExecutionThread at DISPATCH_LEVEL"));
  KeLowerIrql(old);
}

TEST_F(TimerDpc, TimeServicesReadThePlatformClock) {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  ULONGLONG interrupt = KeQueryInterruptTime();
  EXPECT_EQ(KeQueryTimeIncrement(), 156250u);
  EXPECT_LE(static_cast<ULONGLONG>(ticks.QuadPart), interrupt / KeQueryTimeIncrement());

  LARGE_INTEGER system;
  KeQuerySystemTime(&system);
  EXPECT_LE(static_cast<ULONGLONG>(system.QuadPart), PlatformClock::SystemTime100ns());

  ULONGLONG before = KeQueryInterruptTime();
  KeStallExecutionProcessor(500);
  EXPECT_GE(KeQueryInterruptTime() - before, 5000u);

  before = KeQueryInterruptTime();
  LARGE_INTEGER second = Relative(10000000);
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &second), STATUS_SUCCESS);
  EXPECT_GE(KeQueryInterruptTime() - before, 10000000u);
}

}  // namespace
