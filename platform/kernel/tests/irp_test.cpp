#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/verifier.h"
#include "platform/kernel/tests/layer_driver.h"

namespace {

using kernel_test::Layer;
using kernel_test::TakeLog;
using ::testing::ElementsAre;

class IrpTest : public ::testing::Test {
 protected:
  void SetUp() override { stack_ = kernel_test::LoadLayers("IrpTestBottom", DO_BUFFERED_IO, 2); }
  void TearDown() override { kernel_test::UnloadLayers(); }

  Layer* bottom() { return stack_[0]; }
  Layer* middle() { return stack_[1]; }
  Layer* top() { return stack_[2]; }

  // An I/O control request for the top of the stack, built by the I/O manager.
  PIRP BuildControl(PKEVENT event, PIO_STATUS_BLOCK status) {
    KeInitializeEvent(event, NotificationEvent, FALSE);
    return IoBuildDeviceIoControlRequest(kernel_test::IoctlEcho(METHOD_BUFFERED), top()->self, input_, sizeof input_,
                                         output_, sizeof output_, FALSE, event, status);
  }

  std::vector<Layer*> stack_;
  UCHAR input_[4] = {1, 2, 3, 4};
  UCHAR output_[8] = {};
};

TEST_F(IrpTest, CompletionRoutinesRunBottomUpAndStopWhereMoreProcessingIsRequired) {
  middle()->holdCompletion = true;
  bottom()->bottomInformation = 8;
  KEVENT event;
  IO_STATUS_BLOCK status{};
  status.Status = STATUS_PENDING;
  PIRP irp = BuildControl(&event, &status);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(IoCallDriver(top()->self, irp), STATUS_SUCCESS);
  // Completion stopped at the middle layer: nothing above it ran, the caller saw nothing yet.
  EXPECT_THAT(TakeLog(), ElementsAre("done middle"));
  EXPECT_EQ(KeReadStateEvent(&event), 0);
  EXPECT_EQ(status.Status, STATUS_PENDING);
  ASSERT_EQ(middle()->held, irp);

  // The middle driver finishes its work later, on another thread, and lets completion go on.
  std::thread([&] { IoCompleteRequest(irp, IO_NO_INCREMENT); }).join();
  EXPECT_THAT(TakeLog(), ElementsAre("done top"));
  EXPECT_EQ(KeReadStateEvent(&event), 1);
  EXPECT_EQ(status.Status, STATUS_SUCCESS);
  EXPECT_EQ(status.Information, 8u);
  EXPECT_EQ(output_[0], 0xA0);
  EXPECT_EQ(output_[7], 0xA7);
}

TEST_F(IrpTest, PendingReturnedReachesEveryLayerAbove) {
  bottom()->pend = true;
  KEVENT event;
  IO_STATUS_BLOCK status{};
  PIRP irp = BuildControl(&event, &status);
  ASSERT_EQ(IoCallDriver(top()->self, irp), STATUS_PENDING);
  PIRP queued = kernel_test::TakeQueued();
  ASSERT_EQ(queued, irp);
  queued->IoStatus.Status = STATUS_SUCCESS;
  queued->IoStatus.Information = 0;
  // Each layer's routine sees PendingReturned and marks its own location pending in turn.
  std::thread([queued] { IoCompleteRequest(queued, IO_NO_INCREMENT); }).join();
  EXPECT_THAT(TakeLog(), ElementsAre("done middle pending", "done top pending"));
  EXPECT_EQ(KeReadStateEvent(&event), 1);
}

struct InvokeCase {
  NTSTATUS status;
  bool cancelled;
  bool onSuccess, onError, onCancel;
  bool invoked;
};

class CompletionInvokeTest : public IrpTest, public ::testing::WithParamInterface<InvokeCase> {};

NTSTATUS NTAPI CountInvocation(PDEVICE_OBJECT, PIRP, PVOID context) {
  ++*static_cast<int*>(context);
  return STATUS_SUCCESS;
}

TEST_P(CompletionInvokeTest, RoutineRunsForTheOutcomesItAskedFor) {
  const InvokeCase& c = GetParam();
  bottom()->bottomStatus = c.status;
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  PIRP irp = IoBuildDeviceIoControlRequest(kernel_test::IoctlEcho(METHOD_NEITHER), bottom()->self, nullptr, 0, nullptr,
                                           0, FALSE, &event, &status);
  int invocations = 0;
  IoSetCompletionRoutine(irp, CountInvocation, &invocations, c.onSuccess, c.onError, c.onCancel);
  irp->Cancel = c.cancelled;
  IoCallDriver(bottom()->self, irp);
  EXPECT_EQ(invocations, c.invoked ? 1 : 0);
  EXPECT_EQ(status.Status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CompletionInvokeTest,
    ::testing::Values(InvokeCase{STATUS_SUCCESS, false, true, false, false, true},
                      InvokeCase{STATUS_SUCCESS, false, false, true, true, false},
                      InvokeCase{STATUS_BUFFER_OVERFLOW, false, false, true, false, true},  // a warning is no success
                      InvokeCase{STATUS_UNSUCCESSFUL, false, true, false, false, false},
                      InvokeCase{STATUS_UNSUCCESSFUL, false, false, true, false, true},
                      InvokeCase{STATUS_CANCELLED, true, false, false, true, true},
                      InvokeCase{STATUS_CANCELLED, true, true, false, false, false},
                      InvokeCase{STATUS_SUCCESS, true, false, false, true, true}));

// The forward-and-wait pattern: a completion routine wakes the thread that sent the request and
// returns STATUS_MORE_PROCESSING_REQUIRED; the woken thread may complete the request before the
// routine has returned. That is the driver's right, not a second completion.
TEST_F(IrpTest, AHeldRequestMayBeCompletedBeforeItsCompletionRoutineHasReturned) {
  middle()->holdCompletion = true;
  middle()->inCompletionRoutine = [](PIRP irp) { std::thread([irp] { IoCompleteRequest(irp, IO_NO_INCREMENT); }).join(); };
  KEVENT event;
  IO_STATUS_BLOCK status{};
  PIRP irp = BuildControl(&event, &status);
  ASSERT_NE(irp, nullptr);
  platform::ScopedVerifierCapture capture;
  IoCallDriver(top()->self, irp);
  EXPECT_THAT(capture.Failures(), ::testing::IsEmpty());
  EXPECT_THAT(TakeLog(), ElementsAre("done middle", "done top"));
  EXPECT_EQ(KeReadStateEvent(&event), 1);
  EXPECT_EQ(status.Status, STATUS_SUCCESS);
}

// A routine that lets completion go on after another thread completed the request is a real
// double completion, and the request is not walked a second time.
TEST_F(IrpTest, ARoutineThatLetsCompletionGoOnAfterAnotherThreadCompletedItIsReported) {
  middle()->inCompletionRoutine = [](PIRP irp) {
    std::thread([irp] { IoCompleteRequest(irp, IO_NO_INCREMENT); }).join();
  };
  KEVENT event;
  IO_STATUS_BLOCK status{};
  PIRP irp = BuildControl(&event, &status);
  ASSERT_NE(irp, nullptr);
  platform::ScopedVerifierCapture capture;
  IoCallDriver(top()->self, irp);
  EXPECT_TRUE(capture.Saw("completed twice")) << ::testing::PrintToString(capture.Failures());
  EXPECT_THAT(TakeLog(), ElementsAre("done middle", "done top"));
}

TEST_F(IrpTest, DriverIrpWalksBackToItsOwnerAndIsReused) {
  // A driver's own IRP: one location per device below it; its routine takes the IRP back.
  PIRP irp = IoAllocateIrp(top()->self->StackSize, FALSE);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(irp->StackCount, 3);
  struct Owner {
    int completions = 0;
    static NTSTATUS NTAPI Back(PDEVICE_OBJECT device, PIRP, PVOID context) {
      EXPECT_EQ(device, nullptr) << "the allocator has no location of its own";
      ++static_cast<Owner*>(context)->completions;
      return STATUS_MORE_PROCESSING_REQUIRED;
    }
  } owner;
  for (int round = 0; round < 2; ++round) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = kernel_test::IoctlEcho(METHOD_NEITHER);
    IoSetCompletionRoutine(irp, Owner::Back, &owner, TRUE, TRUE, TRUE);
    IoCallDriver(top()->self, irp);
    EXPECT_EQ(owner.completions, round + 1);
    EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
    IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
  }
  EXPECT_THAT(TakeLog(), ElementsAre("done middle", "done top", "done middle", "done top"));
  IoFreeIrp(irp);
}

TEST_F(IrpTest, CancelCallsTheCancelRoutineOnceAndOnlyWhileSet) {
  bottom()->pend = true;
  KEVENT event;
  IO_STATUS_BLOCK status{};
  PIRP irp = BuildControl(&event, &status);
  ASSERT_EQ(IoCallDriver(top()->self, irp), STATUS_PENDING);
  ASSERT_EQ(kernel_test::QueuedCount(), 1u);
  EXPECT_TRUE(IoCancelIrp(irp));
  EXPECT_EQ(KeReadStateEvent(&event), 1);
  EXPECT_EQ(status.Status, STATUS_CANCELLED);
  EXPECT_EQ(kernel_test::QueuedCount(), 0u);

  // A request whose driver took its cancel routine back is not cancelled.
  irp = BuildControl(&event, &status);
  ASSERT_EQ(IoCallDriver(top()->self, irp), STATUS_PENDING);
  PIRP taken = kernel_test::TakeQueued();
  ASSERT_EQ(taken, irp);
  EXPECT_FALSE(IoCancelIrp(irp));
  EXPECT_TRUE(irp->Cancel);
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  EXPECT_EQ(status.Status, STATUS_SUCCESS);
}

}  // namespace
