// Callbacks collected while a cable end holds its lock and run after it lets go, so that a model's
// callback may call straight back into the cable. Declare it before the lock guard: it is destroyed
// (and runs its calls, in order) after the guard has unlocked.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace platform::cable {

class DeferredCalls {
 public:
  DeferredCalls() = default;
  DeferredCalls(const DeferredCalls&) = delete;
  DeferredCalls& operator=(const DeferredCalls&) = delete;
  ~DeferredCalls() {
    for (auto& call : calls_) call();
  }
  void Add(std::function<void()> call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<std::function<void()>> calls_;
};

}  // namespace platform::cable
