#include "kernel_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "../base/platform_clock.h"
#include "../base/verifier.h"
#include "dispatcher_control.h"

namespace platform::kernel {
namespace {

// Expires timers on their own thread. Timer state is guarded by the dispatcher lock, since an
// expiry changes a signal state and satisfies waits.
class TimerQueue {
 public:
  BOOLEAN Set(PKTIMER timer, ULONGLONG due, ULONG period, PKDPC dpc) {
    auto lock = LockDispatcher();
    BOOLEAN wasSet = RemoveLocked(timer);
    timer->Header.SignalState = 0;
    timer->Period = period;
    timer->Dpc = dpc;
    InsertLocked(timer, due);
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    changed_.notify_all();
    return wasSet;
  }

  BOOLEAN Cancel(PKTIMER timer) {
    auto lock = LockDispatcher();
    return RemoveLocked(timer);
  }

 private:
  void InsertLocked(PKTIMER timer, ULONGLONG due) {
    timer->DueTime.QuadPart = due;
    timer->Header.Inserted = TRUE;
    byTimer_[timer] = byDue_.emplace(due, timer);
  }

  BOOLEAN RemoveLocked(PKTIMER timer) {
    auto it = byTimer_.find(timer);
    if (it == byTimer_.end()) return FALSE;
    byDue_.erase(it->second);
    byTimer_.erase(it);
    timer->Header.Inserted = FALSE;
    return TRUE;
  }

  void ExpireLocked(PKTIMER timer, ULONGLONG now) {
    RemoveLocked(timer);
    timer->Header.SignalState = 1;
    SatisfyWaitersLocked(&timer->Header);
    if (timer->Period != 0) {
      // Keep the cadence; periods already missed are skipped, not fired in a burst.
      ULONGLONG period = static_cast<ULONGLONG>(timer->Period) * k100nsPerMillisecond;
      ULONGLONG next = timer->DueTime.QuadPart + period;
      if (next <= now) next += ((now - next) / period + 1) * period;
      InsertLocked(timer, next);
    }
    if (timer->Dpc != nullptr) {
      ULARGE_INTEGER time;
      time.QuadPart = now;
      KeInsertQueueDpc(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(time.LowPart)),
                       reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(time.HighPart)));
    }
  }

  void Run() {
    // The wait is recomputed at least this often, so a change of the time scale is followed.
    constexpr auto kLongestSleep = std::chrono::milliseconds(50);
    auto lock = LockDispatcher();
    for (;;) {
      if (byDue_.empty()) {
        changed_.wait(lock);
        continue;
      }
      ULONGLONG now = PlatformClock::InterruptTime100ns();
      auto first = byDue_.begin();
      if (first->first <= now) {
        ExpireLocked(first->second, now);
        continue;
      }
      auto deadline = std::min(PlatformClock::RealDeadline(first->first - now),
                               std::chrono::steady_clock::now() + kLongestSleep);
      changed_.wait_until(lock, deadline);
    }
  }

  std::condition_variable changed_;
  std::multimap<ULONGLONG, PKTIMER> byDue_;
  std::map<PKTIMER, std::multimap<ULONGLONG, PKTIMER>::iterator> byTimer_;
  bool started_ = false;
};

TimerQueue& Timers() {
  static TimerQueue* timers = new TimerQueue;  // never destroyed: its thread runs until the process ends
  return *timers;
}

}  // namespace
}  // namespace platform::kernel

using platform::PlatformClock;

extern "C" {

VOID NTAPI KeInitializeTimer(PKTIMER Timer) { KeInitializeTimerEx(Timer, NotificationTimer); }

VOID NTAPI KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type) {
  KOBJECTS type = Type == SynchronizationTimer ? TimerSynchronizationObject : TimerNotificationObject;
  platform::kernel::InitializeDispatcherHeader(&Timer->Header, type, sizeof(KTIMER) / sizeof(LONG), 0);
  Timer->DueTime.QuadPart = 0;
  Timer->TimerListEntry.Flink = Timer->TimerListEntry.Blink = &Timer->TimerListEntry;
  Timer->Dpc = nullptr;
  Timer->Processor = 0;
  Timer->Period = 0;
}

BOOLEAN NTAPI KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) {
  return KeSetTimerEx(Timer, DueTime, 0, Dpc);
}

BOOLEAN NTAPI KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc) {
  if (Period < 0) {
    platform::VerifierFail("KeSetTimerEx with a negative period");
    return FALSE;
  }
  ULONGLONG due = PlatformClock::InterruptTime100ns() + platform::kernel::TimeoutToRelative100ns(&DueTime);
  return platform::kernel::Timers().Set(Timer, due, static_cast<ULONG>(Period), Dpc);
}

BOOLEAN NTAPI KeCancelTimer(PKTIMER Timer) { return platform::kernel::Timers().Cancel(Timer); }

BOOLEAN NTAPI KeReadStateTimer(PKTIMER Timer) {
  auto lock = platform::kernel::LockDispatcher();
  return Timer->Header.SignalState != 0;
}

}  // extern "C"
