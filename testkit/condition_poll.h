// A wait for a condition that nothing signals: it is checked again and again, the thread yielding
// between checks, until it holds or a deadline (real time) passes.
#pragma once

#include <chrono>
#include <functional>

namespace tdlink::testing {

// True once `condition` holds (it is checked first); false when `deadline` passes first.
bool PollUntil(const std::function<bool()>& condition, std::chrono::microseconds deadline);

}  // namespace tdlink::testing
