// A wait for the framework's live objects to go: an object whose last reference goes on one of its
// own threads finishes its destruction there, after the event that was waited for, so a test or a
// side of a link that lets go of an object waits until the count has fallen.
#pragma once

#include <chrono>

#include "framework/kq_unknown.h"
#include "testkit/condition_poll.h"

namespace kq_test {

// True once at most `count` objects are alive; false when the deadline passes first.
inline bool UntilLiveObjectsAtMost(LONG count, std::chrono::microseconds deadline = std::chrono::seconds(20)) {
  return tdlink::testing::PollUntil([count] { return KQC_Unknown::LiveObjects() <= count; }, deadline);
}

}  // namespace kq_test
