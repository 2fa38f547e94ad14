#include "testkit/condition_poll.h"

#include <thread>

namespace tdlink::testing {

bool PollUntil(const std::function<bool()>& condition, std::chrono::microseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace tdlink::testing
