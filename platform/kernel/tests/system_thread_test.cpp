#include "platform/kernel/system_thread_control.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/verifier.h"
#include "platform/kernel/irql.h"

namespace {

using platform::kernel::DereferenceThreadObject;
using platform::kernel::ReferenceThreadObject;

// Stands in for the object manager: the handle is the thread object itself.
NTSTATUS InsertAsPointer(PETHREAD thread, ACCESS_MASK, PHANDLE handle) {
  ReferenceThreadObject(thread);
  *handle = thread;
  return STATUS_SUCCESS;
}

class SystemThread : public ::testing::Test {
 protected:
  void SetUp() override { platform::kernel::SetThreadHandleInserter(InsertAsPointer); }
  void TearDown() override { platform::kernel::SetThreadHandleInserter(nullptr); }

  // Starts `routine` and returns its thread object (one reference, the test's).
  PETHREAD Start(PKSTART_ROUTINE routine, PVOID context, CLIENT_ID* clientId = nullptr) {
    HANDLE handle = nullptr;
    EXPECT_EQ(PsCreateSystemThread(&handle, 0x1FFFFF, nullptr, nullptr, clientId, routine, context), STATUS_SUCCESS);
    return static_cast<PETHREAD>(handle);
  }

  static NTSTATUS WaitFor(PETHREAD thread) {
    return KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
  }
};

struct Seen {
  KIRQL irql = 0xFF;
  PKTHREAD thread = nullptr;
  HANDLE id = nullptr;
  bool afterTerminate = false;
};

VOID Observe(PVOID context) {
  auto* seen = static_cast<Seen*>(context);
  seen->irql = KeGetCurrentIrql();
  seen->thread = KeGetCurrentThread();
  seen->id = PsGetCurrentThreadId();
}

VOID TerminateEarly(PVOID context) {
  PsTerminateSystemThread(STATUS_SUCCESS);
  static_cast<Seen*>(context)->afterTerminate = true;
}

VOID ReturnRaised(PVOID) {
  KIRQL old;
  KeRaiseIrql(APC_LEVEL, &old);
}

TEST_F(SystemThread, RunsAtPassiveLevelAsItsOwnThreadAndItsObjectSignalsAtTheEnd) {
  Seen seen;
  CLIENT_ID clientId{};
  PETHREAD thread = Start(Observe, &seen, &clientId);
  EXPECT_EQ(WaitFor(thread), STATUS_WAIT_0);
  EXPECT_EQ(seen.irql, PASSIVE_LEVEL);
  EXPECT_EQ(seen.thread, reinterpret_cast<PKTHREAD>(thread));
  EXPECT_NE(seen.thread, KeGetCurrentThread());
  EXPECT_EQ(seen.id, clientId.UniqueThread);
  EXPECT_NE(seen.id, PsGetCurrentThreadId());
  EXPECT_EQ(WaitFor(thread), STATUS_WAIT_0) << "an ended thread stays signalled";
  EXPECT_EQ(KeSetPriorityThread(reinterpret_cast<PKTHREAD>(thread), LOW_REALTIME_PRIORITY), 8);
  EXPECT_EQ(platform::kernel::ThreadPriority(reinterpret_cast<PKTHREAD>(thread)), LOW_REALTIME_PRIORITY);
  DereferenceThreadObject(thread);
}

TEST_F(SystemThread, TerminateEndsTheThreadWhereItIsCalled) {
  Seen seen;
  PETHREAD thread = Start(TerminateEarly, &seen);
  EXPECT_EQ(WaitFor(thread), STATUS_WAIT_0);
  EXPECT_FALSE(seen.afterTerminate);
  DereferenceThreadObject(thread);
}

TEST_F(SystemThread, MisuseIsReported) {
  platform::ScopedVerifierCapture capture;
  EXPECT_EQ(PsTerminateSystemThread(STATUS_SUCCESS), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(capture.Saw("PsTerminateSystemThread called outside a system thread"));

  PETHREAD thread = Start(ReturnRaised, nullptr);
  EXPECT_EQ(WaitFor(thread), STATUS_WAIT_0);
  EXPECT_TRUE(capture.Saw("system thread start routine returned at APC_LEVEL"));
  DereferenceThreadObject(thread);

  KeSetPriorityThread(KeGetCurrentThread(), 40);
  EXPECT_TRUE(capture.Saw("KeSetPriorityThread to priority 40"));
}

}  // namespace
