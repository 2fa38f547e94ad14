#include "platform/kernel/irql_control.h"

#include <gtest/gtest.h>

#include "platform/base/verifier.h"

namespace {

TEST(Irql, RaiseAndLowerFollowTheThreadsLevel) {
  ASSERT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  KIRQL old = 0xFF;
  KeRaiseIrql(APC_LEVEL, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeRaiseIrqlToDpcLevel(), APC_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(Irql, RaisingBelowOrLoweringAboveTheCurrentLevelIsRefused) {
  platform::ScopedVerifierCapture capture;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  KeRaiseIrql(APC_LEVEL, &old);
  EXPECT_TRUE(capture.Saw("KeRaiseIrql to APC_LEVEL, below the current DISPATCH_LEVEL"));
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(PASSIVE_LEVEL);
  KeLowerIrql(DISPATCH_LEVEL);
  EXPECT_TRUE(capture.Saw("KeLowerIrql to DISPATCH_LEVEL, above the current PASSIVE_LEVEL"));
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(Irql, ARoutineThatDoesNotRestoreTheLevelIsReportedAndTheLevelPutBack) {
  platform::ScopedVerifierCapture capture;
  int result = platform::kernel::CallCheckingIrql("dispatch routine", [] {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(capture.Saw("dispatch routine returned at DISPATCH_LEVEL but was called at PASSIVE_LEVEL"));
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  capture.Clear();
  platform::kernel::CallCheckingIrql("work item", [] {});
  EXPECT_TRUE(capture.Failures().empty());
}

}  // namespace
