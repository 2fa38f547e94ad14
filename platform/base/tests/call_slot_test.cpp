// A request and its answer handed between two threads through a call slot, as between a program
// and the kernel's process, with and without looking before sleeping; and a closed slot.
#include "platform/base/call_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace platform {
namespace {

bool Forever(void*) { return true; }

// The server answers each request with its number plus one until it gets 0.
void Serve(CallSlot* slot, int64_t spin) {
  for (;;) {
    if (!AwaitCallTurn(slot, kCallRequested, kServerSleeps, spin, 0, Forever, nullptr)) return;
    uint32_t number = 0;
    std::memcpy(&number, slot->request, sizeof number);
    const uint32_t answer = number + 1;
    std::memcpy(slot->answer, &answer, sizeof answer);
    PassCallTurn(slot, kCallAnswered, kCallerSleeps);
    if (number == 0) return;
  }
}

uint32_t Call(CallSlot* slot, uint32_t number, int64_t spin) {
  std::memcpy(slot->request, &number, sizeof number);
  PassCallTurn(slot, kCallRequested, kServerSleeps);
  EXPECT_TRUE(AwaitCallTurn(slot, kCallAnswered, kCallerSleeps, spin, 0, Forever, nullptr));
  uint32_t answer = 0;
  std::memcpy(&answer, slot->answer, sizeof answer);
  return answer;
}

TEST(CallSlot, EveryRequestGetsItsOwnAnswerWhetherTheSidesSleepOrLook) {
  for (int64_t spin : {int64_t{0}, int64_t{20000}}) {
    CallSlot slot{};
    std::thread server(Serve, &slot, spin);
    for (uint32_t number = 1; number <= 20000; ++number) ASSERT_EQ(Call(&slot, number, spin), number + 1) << spin;
    EXPECT_EQ(Call(&slot, 0, spin), 1u);
    server.join();
    EXPECT_EQ(slot.sleepers, 0u);
  }
}

// The process on the other side has gone: a side asleep in the slot, or about to sleep there,
// stops waiting, and an answer its server still gives for a call it was in leaves the slot closed.
TEST(CallSlot, AClosedSlotEndsItsWaitsAndStaysClosed) {
  CallSlot slot{};
  std::atomic<bool> ended{false};
  std::thread server([&] {
    EXPECT_FALSE(AwaitCallTurn(&slot, kCallRequested, kServerSleeps, 0, 0, Forever, nullptr));
    ended = true;
  });
  while ((__atomic_load_n(&slot.sleepers, __ATOMIC_SEQ_CST) & kServerSleeps) == 0) std::this_thread::yield();
  CloseCallSlot(&slot);
  server.join();
  EXPECT_TRUE(ended);
  PassCallTurn(&slot, kCallAnswered, kCallerSleeps);
  EXPECT_EQ(slot.turn, static_cast<uint32_t>(kCallClosed));
  EXPECT_FALSE(AwaitCallTurn(&slot, kCallRequested, kServerSleeps, 10000, 0, Forever, nullptr));
}

// A sleeper asks whether to go on each time its check comes round.
TEST(CallSlot, ASleeperThatIsToldToStopReturnsWithoutItsTurn) {
  CallSlot slot{};
  int asked = 0;
  auto stopAtThird = [](void* count) { return ++*static_cast<int*>(count) < 3; };
  EXPECT_FALSE(AwaitCallTurn(&slot, kCallAnswered, kCallerSleeps, 0, 1000000, stopAtThird, &asked));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(slot.sleepers, 0u);
}

}  // namespace
}  // namespace platform
