#include "platform/kernel/spin_lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/base/verifier.h"

namespace {

TEST(SpinLock, ContendingThreadsKeepACounterExact) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KSPIN_LOCK queuedLock;
  KeInitializeSpinLock(&queuedLock);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  // Plain increments: only the lock keeps them from being lost.
  long long counter = 0;
  long long queuedCounter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
        ++counter;
        KeReleaseSpinLock(&lock, old);

        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&queuedLock, &handle);
        ++queuedCounter;
        KeReleaseInStackQueuedSpinLock(&handle);
      }
      EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(queuedCounter, kThreads * kRounds);
}

TEST(SpinLock, AtDpcLevelFormsNeedDispatchLevelAndLeaveItAlone) {
  platform::ScopedVerifierCapture capture;
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KeAcquireSpinLockAtDpcLevel(&lock);
  EXPECT_TRUE(capture.Saw("KeAcquireSpinLockAtDpcLevel called below DISPATCH_LEVEL"));
  EXPECT_EQ(lock, 0u);

  KIRQL old = KeRaiseIrqlToDpcLevel();
  KeAcquireSpinLockAtDpcLevel(&lock);
  EXPECT_NE(lock, 0u);
  KeReleaseSpinLockFromDpcLevel(&lock);
  EXPECT_EQ(lock, 0u);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(old);
}

TEST(SpinLock, MisuseIsReportedAndRefused) {
  platform::ScopedVerifierCapture capture;
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);

  KeReleaseSpinLock(&lock, PASSIVE_LEVEL);
  EXPECT_TRUE(capture.Saw("KeReleaseSpinLock: spin lock released that is not held"));

  KIRQL old;
  KeAcquireSpinLock(&lock, &old);
  KIRQL again;
  KeAcquireSpinLock(&lock, &again);
  EXPECT_TRUE(capture.Saw("acquired recursively"));
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);

  std::thread([&] {
    KeReleaseSpinLock(&lock, PASSIVE_LEVEL);
  }).join();
  EXPECT_TRUE(capture.Saw("released by a thread other than the one that acquired it"));
  EXPECT_NE(lock, 0u) << "a release by another thread must leave the lock held";

  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(lock, 0u);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  KLOCK_QUEUE_HANDLE handle{};
  KeReleaseInStackQueuedSpinLock(&handle);
  EXPECT_TRUE(capture.Saw("KeReleaseInStackQueuedSpinLock: spin lock released that is not held"));
}

}  // namespace
