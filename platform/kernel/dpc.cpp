#include "dpc.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "../base/verifier.h"
#include "irql_control.h"

namespace platform::kernel {
namespace {

constexpr UCHAR kDpcObjectType = 19;

struct Queued {
  PRKDPC dpc;
  uint64_t sequence;
};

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
    changed_.notify_all();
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
      changed_.wait(lock, [&] { return !queue_.empty(); });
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
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  uint64_t lastSequence_ = 0;
  uint64_t runningSequence_ = 0;
  bool started_ = false;
};

DpcQueue& Queue() {
  static DpcQueue* queue = new DpcQueue;  // never destroyed: its thread runs until the process ends
  return *queue;
}

}  // namespace
}  // namespace platform::kernel

extern "C" {

VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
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

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  if (Dpc->Type != platform::kernel::kDpcObjectType || Dpc->DeferredRoutine == nullptr) {
    platform::VerifierFail("KeInsertQueueDpc of a DPC that KeInitializeDpc did not initialise");
    return FALSE;
  }
  return platform::kernel::Queue().Insert(Dpc, SystemArgument1, SystemArgument2);
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) { return platform::kernel::Queue().Remove(Dpc); }

VOID KeFlushQueuedDpcs() {
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "KeFlushQueuedDpcs")) return;
  platform::kernel::Queue().Flush();
}

}  // extern "C"
