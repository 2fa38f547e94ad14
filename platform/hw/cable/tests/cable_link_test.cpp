// One cable end's stream: what it had queued when it went away reaches the peer when it goes in
// order, and is lost when the cable is pulled.
#include "platform/hw/cable/cable_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <mutex>

#include "platform/hw/cable/cable_wire.h"
#include "platform/hw/cable/tests/cable_test_support.h"

namespace platform::cable {
namespace {

using namespace platform::cable::testing;

void QueueSuspend(CableLink& link) {
  link.Queue([](std::vector<uint8_t>& out) { EncodeMessage(out, SuspendMsg{}); });
}

// The end sends one frame and waits in its pacing after it; a second frame is queued meanwhile,
// and then the end goes away: in order (the frame arrives) or pulled out (it does not).
TEST(CableLinkTest, AnEndThatGoesInOrderSendsWhatItQueuedAndAPulledOneDoesNot) {
  for (bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "in order" : "pulled");
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::mutex lock;
    std::condition_variable changed;
    int framesHeard = 0;
    bool peerClosed = false;
    CableLink peer(fds[1]);
    peer.Start(
        [&](uint8_t, std::span<const uint8_t>) {
          std::lock_guard guard(lock);
          ++framesHeard;
          changed.notify_all();
          return true;
        },
        [] {},
        [&](const std::string&) {
          std::lock_guard guard(lock);
          peerClosed = true;
          changed.notify_all();
        });
    std::promise<void> firstWritten;
    std::once_flag once;
    {
      CableLink end(fds[0]);
      end.SetRate(8);  // a byte a second: the writer paces for seconds after its first frame
      end.Start([](uint8_t, std::span<const uint8_t>) { return true; },
                [&] { std::call_once(once, [&] { firstWritten.set_value(); }); }, [](const std::string&) {});
      QueueSuspend(end);
      ASSERT_EQ(firstWritten.get_future().wait_for(kDeadline), std::future_status::ready);
      QueueSuspend(end);
      if (inOrder)
        end.CloseAfterSending();
      else
        end.Close();
    }
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, kDeadline, [&] { return peerClosed; }));
    EXPECT_EQ(framesHeard, inOrder ? 2 : 1);
  }
}

}  // namespace
}  // namespace platform::cable
