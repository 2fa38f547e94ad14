#include "call_slot.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

uint32_t LoadTurn(const CallSlot* slot) { return __atomic_load_n(&slot->turn, __ATOMIC_SEQ_CST); }

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void RelaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The turn is looked at between pauses, the clock only every so many looks.
bool TurnComesSoon(const CallSlot* slot, CallTurn wanted, int64_t spinNanoseconds) {
  if (spinNanoseconds <= 0) return false;
  const int64_t until = MonotonicNanoseconds() + spinNanoseconds;
  for (;;) {
    for (int look = 0; look < 64; ++look) {
      const uint32_t seen = LoadTurn(slot);
      if (seen == wanted) return true;
      if (seen == kCallClosed) return false;
      RelaxProcessor();
    }
    if (MonotonicNanoseconds() >= until) return false;
  }
}

// Shared, not private: the word lies in memory two processes map.
void SleepOnTurn(CallSlot* slot, uint32_t seen, int64_t checkNanoseconds) {
  timespec limit{static_cast<time_t>(checkNanoseconds / 1000000000), static_cast<long>(checkNanoseconds % 1000000000)};
  syscall(SYS_futex, &slot->turn, FUTEX_WAIT, seen, checkNanoseconds > 0 ? &limit : nullptr, nullptr, 0);
}

void WakeSleepers(CallSlot* slot) { syscall(SYS_futex, &slot->turn, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0); }

}  // namespace

void PassCallTurn(CallSlot* slot, CallTurn turn, CallSleeper otherSleeper) {
  // A closed slot stays closed: its server may still answer a call it was in when it closed.
  uint32_t seen = LoadTurn(slot);
  do {
    if (seen == kCallClosed) return;
  } while (!__atomic_compare_exchange_n(&slot->turn, &seen, static_cast<uint32_t>(turn), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
  // Seen after the turn was stored: a side that set its bit before that sleeps or is about to
  // and is woken; one that sets it after sees the new turn before it sleeps.
  if ((__atomic_load_n(&slot->sleepers, __ATOMIC_SEQ_CST) & otherSleeper) != 0) WakeSleepers(slot);
}

bool AwaitCallTurn(CallSlot* slot, CallTurn wanted, CallSleeper self, int64_t spinNanoseconds,
                   int64_t checkNanoseconds, bool (*keepWaiting)(void* context), void* context) {
  if (LoadTurn(slot) == wanted || TurnComesSoon(slot, wanted, spinNanoseconds)) return true;
  __atomic_fetch_or(&slot->sleepers, static_cast<uint32_t>(self), __ATOMIC_SEQ_CST);
  bool came = false;
  for (;;) {
    const uint32_t seen = LoadTurn(slot);
    if (seen == wanted) {
      came = true;
      break;
    }
    if (seen == kCallClosed) break;
    SleepOnTurn(slot, seen, checkNanoseconds);
    if (LoadTurn(slot) == wanted) {
      came = true;
      break;
    }
    if (!keepWaiting(context)) break;
  }
  __atomic_fetch_and(&slot->sleepers, ~static_cast<uint32_t>(self), __ATOMIC_SEQ_CST);
  return came;
}

void CloseCallSlot(CallSlot* slot) {
  __atomic_store_n(&slot->turn, static_cast<uint32_t>(kCallClosed), __ATOMIC_SEQ_CST);
  WakeSleepers(slot);
}

int64_t CallTurnSpinNanoseconds() {
  static const int64_t spin = [] {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (sched_getaffinity(0, sizeof processors, &processors) != 0) return int64_t{0};
    return CPU_COUNT(&processors) >= 4 ? int64_t{50000} : int64_t{0};
  }();
  return spin;
}

}  // namespace platform
