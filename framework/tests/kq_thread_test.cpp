#include "framework/kq_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/time_services.h"

namespace {

struct Worker {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> steps{0};
};

// Waits to be let go, then keeps running a while before it ends, as a thread does that returns
// through the library after its object was destroyed on it.
DWORD WINAPI RunAfterBeingLetGo(LPVOID parameter) {
  auto* worker = static_cast<Worker*>(parameter);
  WaitForSingleObject(worker->go, INFINITE);
  for (int i = 0; i < 2000; ++i) {
    worker->steps.fetch_add(1);
    std::this_thread::yield();
  }
  return 5;
}

// Waits for the library's threads from one of them: it must not wait for itself.
DWORD WINAPI WaitFromALibraryThread(LPVOID) {
  KqWaitForLibraryThreads();
  return 6;
}

TEST(KqThread, TheUnloadWaitReturnsOnlyOnceEveryLibraryThreadHasEnded) {
  Worker worker;
  HANDLE thread = KqCreateThread(RunAfterBeingLetGo, &worker, nullptr);
  ASSERT_NE(thread, nullptr);
  SetEvent(worker.go);
  KqWaitForLibraryThreads();
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 5u);
  EXPECT_EQ(worker.steps.load(), 2000);
  CloseHandle(thread);
  CloseHandle(worker.go);

  HANDLE waiter = KqCreateThread(WaitFromALibraryThread, nullptr, nullptr);
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(waiter, &exitCode));
  EXPECT_EQ(exitCode, 6u);
  CloseHandle(waiter);
  KqWaitForLibraryThreads();
}

}  // namespace
