#include "platform/machine/two_computer_harness.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/machine/computer_scenario.h"

using platform::machine::RunTwoComputers;

namespace {

bool ReadExactly(int fd, char* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::read(fd, buffer + done, length - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

TD_COMPUTER_SCENARIO(PingSide) {
  if (::write(context.CableFd(), "ping", 4) != 4) return 1;
  char answer[5] = {};
  if (!ReadExactly(context.CableFd(), answer, 4)) return 1;
  context.Result("answer", answer);
  context.Result("multiline", "one\ntwo\\three");
  return 0;
}

TD_COMPUTER_SCENARIO(PongSide) {
  char question[5] = {};
  if (!ReadExactly(context.CableFd(), question, 4)) return 1;
  context.Result("question", question);
  context.Result("name", context.ComputerName());
  return ::write(context.CableFd(), "pong", 4) == 4 ? 0 : 1;
}

TD_COMPUTER_SCENARIO(FailingSide) {
  context.Fail("injected failure");
  return 7;
}

// Waits for the other side, which never writes: only the deadline ends it.
TD_COMPUTER_SCENARIO(WaitingSide) {
  char byte;
  return ReadExactly(context.CableFd(), &byte, 1) ? 0 : 1;
}

TD_COMPUTER_SCENARIO(DoneSide) { return 0; }

// "blocked" when the calling thread has SIGTERM blocked, else "taken".
std::string EndSignalOfThisThread() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGTERM) == 1 ? "blocked" : "taken";
}

// Serves until the harness asks it to end, then reports how it ended and whether its own threads
// (this one and one it starts) would have run a handler for the request.
TD_COMPUTER_SCENARIO(RunsUntilAskedToEnd) {
  context.Result("main thread", EndSignalOfThisThread());
  std::string started;
  std::thread([&started] { started = EndSignalOfThisThread(); }).join();
  context.Result("started thread", started);
  if (!context.WaitForEndRequest(std::chrono::seconds(60))) {
    context.Fail("never asked to end");
    return 1;
  }
  context.Result("ended", "on request");
  return 5;
}

// Ignores the request: blocks on a pipe nobody writes to, so only the kill ends it.
TD_COMPUTER_SCENARIO(IgnoresTheEndRequest) {
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  pollfd p{fds[0], POLLIN, 0};
  while (true) ::poll(&p, 1, -1);
}

TEST(TwoComputerHarness, RunsAScenarioOnEachSideJoinedByTheCable) {
  auto outcome = RunTwoComputers({"HOST", "PingSide"}, {"CTRL", "PongSide"}, std::chrono::seconds(60));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["answer"], "pong");
  EXPECT_EQ(outcome.first.results["multiline"], "one\ntwo\\three");
  EXPECT_EQ(outcome.second.results["question"], "ping");
  EXPECT_EQ(outcome.second.results["name"], "CTRL");
}

TEST(TwoComputerHarness, ReportsAFailureInjectedOnOneSide) {
  auto outcome = RunTwoComputers({"HOST", "FailingSide"}, {"CTRL", "WaitingSide"}, std::chrono::seconds(60));
  EXPECT_FALSE(outcome.Passed());
  EXPECT_EQ(outcome.first.exitCode, 7);
  ASSERT_EQ(outcome.first.failures.size(), 1u);
  EXPECT_EQ(outcome.first.failures[0], "injected failure");
  // The failing side's exit closes the cable, so the waiting side ends on its own.
  EXPECT_FALSE(outcome.second.killedAtDeadline);
  EXPECT_EQ(outcome.second.exitCode, 1);
}

TEST(TwoComputerHarness, AsksTheOtherComputerToEndWhenOneHasExited) {
  auto outcome = RunTwoComputers({"HOST", "DoneSide"}, {"CTRL", "RunsUntilAskedToEnd"}, std::chrono::seconds(60));
  EXPECT_FALSE(outcome.first.endRequested);
  EXPECT_EQ(outcome.first.exitCode, 0);
  EXPECT_TRUE(outcome.second.endRequested);
  EXPECT_FALSE(outcome.second.killedAtDeadline);
  EXPECT_EQ(outcome.second.exitCode, 5) << outcome.Describe();
  EXPECT_EQ(outcome.second.results["ended"], "on request");
  // The request's own thread takes the signal: no handler interrupts the computer's threads.
  EXPECT_EQ(outcome.second.results["main thread"], "blocked");
  EXPECT_EQ(outcome.second.results["started thread"], "blocked");
}

TEST(TwoComputerHarness, KillsAComputerThatIgnoresTheEndRequestAtItsDeadline) {
  auto outcome = RunTwoComputers({"HOST", "DoneSide"}, {"CTRL", "IgnoresTheEndRequest"}, std::chrono::seconds(60),
                                 "/proc/self/exe", std::chrono::milliseconds(200));
  EXPECT_TRUE(outcome.second.endRequested);
  EXPECT_TRUE(outcome.second.killedAtDeadline);
  EXPECT_EQ(outcome.second.signal, SIGKILL);
  EXPECT_NE(outcome.Describe().find("killed at the deadline"), std::string::npos);
  EXPECT_FALSE(outcome.Passed());
}

TEST(TwoComputerHarness, KillsComputersStillRunningAtTheDeadline) {
  auto outcome = RunTwoComputers({"HOST", "WaitingSide"}, {"CTRL", "WaitingSide"}, std::chrono::milliseconds(300),
                                 "/proc/self/exe", std::chrono::milliseconds(200));
  EXPECT_TRUE(outcome.first.endRequested);
  EXPECT_TRUE(outcome.first.killedAtDeadline);
  EXPECT_TRUE(outcome.second.killedAtDeadline);
  EXPECT_FALSE(outcome.Passed());
}

TEST(TwoComputerHarness, AnUnknownScenarioIsAFailureNotAHang) {
  auto outcome = RunTwoComputers({"HOST", "NoSuchScenario"}, {"CTRL", "WaitingSide"}, std::chrono::seconds(60));
  EXPECT_EQ(outcome.first.exitCode, 2);
  ASSERT_FALSE(outcome.first.failures.empty());
  EXPECT_NE(outcome.first.failures[0].find("NoSuchScenario"), std::string::npos);
}

}  // namespace
