#include "platform/kernel/remove_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/kernel/tests/layer_driver.h"

namespace {

TEST(RemoveLockTest, RemovalWaitsForTheLastRequestAndRefusesNewOnes) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0, 0, 0);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);  // a request in flight
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);  // the remover's own
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    IoReleaseRemoveLockAndWait(&lock, nullptr);
    removed = true;
  });
  // Once removal began, no request gets in; the one in flight still holds removal back.
  while (!lock.Common.Removed) std::this_thread::yield();
  EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
  EXPECT_FALSE(removed);
  IoReleaseRemoveLock(&lock, nullptr);
  remover.join();
  EXPECT_TRUE(removed);
}

TEST(RemoveLockTest, ReleasingMoreThanAcquiredIsReported) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0, 0, 0);
  platform::ScopedVerifierCapture capture;
  IoReleaseRemoveLock(&lock, nullptr);
  EXPECT_TRUE(capture.Saw("more often than it was acquired"));
  EXPECT_EQ(lock.Common.IoCount, 1);
}

struct WorkSeen {
  KEVENT done;
  KIRQL irql = HIGH_LEVEL;
  PDEVICE_OBJECT device = nullptr;
  std::thread::id thread;
};

VOID NTAPI RecordWork(PDEVICE_OBJECT device, PVOID context) {
  auto* seen = static_cast<WorkSeen*>(context);
  seen->irql = KeGetCurrentIrql();
  seen->device = device;
  seen->thread = std::this_thread::get_id();
  KeSetEvent(&seen->done, IO_NO_INCREMENT, FALSE);
}

TEST(WorkItemTest, RunsOnAWorkerAtPassiveLevelWithItsDevice) {
  auto layers = kernel_test::LoadLayers("WorkItemDevice", 0, 0);
  PDEVICE_OBJECT device = layers[0]->self;
  PIO_WORKITEM item = IoAllocateWorkItem(device);
  WorkSeen seen;
  KeInitializeEvent(&seen.done, NotificationEvent, FALSE);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);  // queued from a DPC-level caller
  IoQueueWorkItem(item, RecordWork, DelayedWorkQueue, &seen);
  KeLowerIrql(old);
  EXPECT_EQ(KeWaitForSingleObject(&seen.done, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(seen.irql, PASSIVE_LEVEL);
  EXPECT_EQ(seen.device, device);
  EXPECT_NE(seen.thread, std::this_thread::get_id());
  IoFreeWorkItem(item);
  kernel_test::UnloadLayers();
}

}  // namespace
