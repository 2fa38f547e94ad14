// main() of every test program that runs computers: a process started by the two-computer harness
// runs its scenario; otherwise the program runs its tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "computer_scenario.h"

int main(int argc, char** argv) {
  int scenarioCode = platform::machine::RunRequestedScenario();
  if (scenarioCode >= 0) return scenarioCode;
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
