// The platform's own controls beside the Windows interface of work_item.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <cstddef>
#include <functional>

#include "work_item.h"

namespace platform::kernel {

// Runs `work` on a worker thread at PASSIVE_LEVEL: the platform's own deferred work (an object's
// delete work reached at a raised IRQL).
void QueueSystemWork(std::function<void()> work);

namespace testing {

// Holds the drivers' work items queued from now on (the platform's own work goes on), so that a
// test chooses the order they run in. One hold at a time: a second one is a verifier failure and
// holds nothing. Ending a hold with items still held is a verifier failure; they then run in the
// order they were queued.
class ScopedWorkItemHold {
 public:
  ScopedWorkItemHold();
  ~ScopedWorkItemHold();
  ScopedWorkItemHold(const ScopedWorkItemHold&) = delete;
  ScopedWorkItemHold& operator=(const ScopedWorkItemHold&) = delete;

  // The work items waiting for the release.
  size_t Held() const;
  // Ends the hold: the held items run one after another on a worker thread, newest first.
  void ReleaseNewestFirst();

 private:
  bool owner_ = false;
};

}  // namespace testing

}  // namespace platform::kernel
