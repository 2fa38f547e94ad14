#include "dpc.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "../base/verifier.h"
#include "dpc_control.h"
#include "irql_control.h"

namespace platform::kernel {
namespace {

constexpr UCHAR kDpcObjectType = 19;

struct Queued {
  PRKDPC dpc;
  uint64_t sequence;
};

// DPCs queued from an interrupt service routine running on this thread (an interrupt vector's
// thread) run on it once the routines return, not on the DPC thread.
thread_local bool t_runsDpcsAfterInterrupt = false;
// This thread is running the DPCs its interrupt's routines queued: what they queue in turn runs in
// the same pass, as a processor drains its DPC queue before it leaves DISPATCH_LEVEL.
thread_local bool t_drainingAfterInterrupt = false;

// DPCs the interrupt's thread runs before it leaves the rest to the DPC thread, so that a DPC
// that queues itself again and again cannot keep the vector's next interrupt waiting for ever.
constexpr int kDpcsPerInterrupt = 64;

class DpcQueue {
 public:
  BOOLEAN Insert(PRKDPC dpc, PVOID argument1, PVOID argument2) {
    std::lock_guard<std::mutex> guard(lock_);
    if (dpc->DpcData != nullptr) return FALSE;
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    dpc->DpcData = this;
    queue_.push_back({dpc, ++lastSequence_});
    StartThreadLocked();
    // An interrupt's thread runs what its service routine queued as soon as the routine returns,
    // as a processor does when its level drops, and what those DPCs queue (a driver's next chunk
    // started from a DPC of its own) in the same pass: waking the DPC thread as well would add a
    // thread hand-off to every interrupt, which the machine does not have.
    const bool ranHere = t_runsDpcsAfterInterrupt && (t_drainingAfterInterrupt || KeGetCurrentIrql() > DISPATCH_LEVEL);
    if (!ranHere) work_.notify_one();
    return TRUE;
  }

  BOOLEAN Remove(PRKDPC dpc) {
    std::lock_guard<std::mutex> guard(lock_);
    if (dpc->DpcData == nullptr) return FALSE;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->dpc != dpc) continue;
      queue_.erase(it);
      break;
    }
    dpc->DpcData = nullptr;
    changed_.notify_all();
    return TRUE;
  }

  void Flush() {
    std::unique_lock<std::mutex> lock(lock_);
    const uint64_t target = lastSequence_;
    changed_.wait(lock, [&] {
      bool queuedDone = queue_.empty() || queue_.front().sequence > target;
      bool runningDone = runningSequence_ == 0 || runningSequence_ > target;
      return queuedDone && runningDone;
    });
  }

  // On an interrupt's thread once its service routines have returned: runs the queued DPCs here
  // unless the DPC thread is running one (it takes the queue on when it is done).
  void RunAfterInterrupt() {
    std::unique_lock<std::mutex> lock(lock_);
    if (runningSequence_ != 0) return;
    SetCurrentIrql(DISPATCH_LEVEL);
    t_drainingAfterInterrupt = true;
    for (int run = 0; run < kDpcsPerInterrupt && !queue_.empty(); ++run) RunFront(lock);
    t_drainingAfterInterrupt = false;
    SetCurrentIrql(PASSIVE_LEVEL);
    if (!queue_.empty()) work_.notify_one();
  }

 private:
  void StartThreadLocked() {
    if (started_) return;
    started_ = true;
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    SetCurrentIrql(DISPATCH_LEVEL);
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      work_.wait(lock, [&] { return !queue_.empty() && runningSequence_ == 0; });
      RunFront(lock);
    }
  }

  // Runs the DPC at the queue's front with the lock let go meanwhile; one DPC runs at a time.
  void RunFront(std::unique_lock<std::mutex>& lock) {
    Queued next = queue_.front();
    queue_.pop_front();
    PRKDPC dpc = next.dpc;
    // Dequeued before it runs, so the routine may queue itself again.
    dpc->DpcData = nullptr;
    PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
    PVOID context = dpc->DeferredContext;
    PVOID argument1 = dpc->SystemArgument1;
    PVOID argument2 = dpc->SystemArgument2;
    runningSequence_ = next.sequence;
    lock.unlock();
    CallCheckingIrql("DPC routine", [&] { routine(dpc, context, argument1, argument2); });
    lock.lock();
    runningSequence_ = 0;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable work_;     // for the DPC thread: a DPC to run and none running
  std::condition_variable changed_;  // a DPC was removed or has run
  std::deque<Queued> queue_;
  uint64_t lastSequence_ = 0;
  uint64_t runningSequence_ = 0;  // of the DPC running now (on the DPC thread or an interrupt's)
  bool started_ = false;
};

DpcQueue& Queue() {
  static DpcQueue* queue = new DpcQueue;  // never destroyed: its thread runs until the process ends
  return *queue;
}

}  // namespace

void RunDpcsAfterInterrupts() { t_runsDpcsAfterInterrupt = true; }

void RunDpcsQueuedByInterrupt() { Queue().RunAfterInterrupt(); }

}  // namespace platform::kernel

extern "C" {

VOID NTAPI KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  Dpc->TargetInfoAsUlong = 0;
  Dpc->Type = platform::kernel::kDpcObjectType;
  Dpc->Importance = MediumImportance;
  Dpc->DpcListEntry.Next = nullptr;
  Dpc->ProcessorHistory = 0;
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
  Dpc->SystemArgument1 = nullptr;
  Dpc->SystemArgument2 = nullptr;
  Dpc->DpcData = nullptr;
}

BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  if (Dpc->Type != platform::kernel::kDpcObjectType || Dpc->DeferredRoutine == nullptr) {
    platform::VerifierFail("KeInsertQueueDpc of a DPC that KeInitializeDpc did not initialise");
    return FALSE;
  }
  return platform::kernel::Queue().Insert(Dpc, SystemArgument1, SystemArgument2);
}

BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC Dpc) { return platform::kernel::Queue().Remove(Dpc); }

VOID NTAPI KeFlushQueuedDpcs() {
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "KeFlushQueuedDpcs")) return;
  platform::kernel::Queue().Flush();
}

}  // extern "C"
