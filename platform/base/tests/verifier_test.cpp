#include "platform/base/verifier.h"

#include <gtest/gtest.h>

namespace {

TEST(Verifier, ACaptureRecordsFailuresInsteadOfAborting) {
  platform::ScopedVerifierCapture capture;
  platform::VerifierFail("IRP completed twice");
  EXPECT_TRUE(capture.Saw("completed twice"));
  EXPECT_FALSE(capture.Saw("leak"));
  capture.Clear();
  EXPECT_TRUE(capture.Failures().empty());
}

TEST(VerifierDeathTest, AFailureOutsideACaptureAborts) {
  EXPECT_DEATH(platform::VerifierFail("handle closed twice"), "VERIFIER: handle closed twice");
}

}  // namespace
