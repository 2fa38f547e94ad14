// What the two-computer link tests expect of a side whose link came up (testkit/two_computer_link.h
// records it in the side's results).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/machine/two_computer_harness.h"

namespace tdft_test {

// The results of a side whose link came up to `peer`.
inline void ExpectLinkedTo(platform::machine::ComputerOutcome& side, const std::string& peer, const std::string& speeds,
                           const std::string& connections) {
  EXPECT_EQ(side.results["peer"], peer) << side.computerName;
  EXPECT_EQ(side.results["speeds"], speeds) << side.computerName;
  EXPECT_EQ(side.results["connections"], connections) << side.computerName;
}

}  // namespace tdft_test
