// Messages with a descriptor attached: the descriptor arrives usable with its message, and one
// that comes to a receiver that wants none is closed, not left open in the receiving process.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/descriptor_message.h"

namespace {

using platform::ReceiveWithDescriptor;
using platform::SendWithDescriptor;

struct Pair {
  int ends[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0); }
  ~Pair() {
    close(ends[0]);
    close(ends[1]);
  }
};

TEST(DescriptorMessageTest, TheDescriptorComesWithItsMessageOrIsClosed) {
  signal(SIGPIPE, SIG_IGN);
  Pair pair;
  for (bool wanted : {true, false}) {
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const char sent[] = "frame";
    ASSERT_TRUE(SendWithDescriptor(pair.ends[0], sent, sizeof sent, pipeEnds[0]));
    close(pipeEnds[0]);  // the message's copy is now the only reading end

    char received[16] = {};
    int descriptor = -2;
    ASSERT_EQ(ReceiveWithDescriptor(pair.ends[1], received, sizeof received, wanted ? &descriptor : nullptr),
              static_cast<ssize_t>(sizeof sent));
    EXPECT_STREQ(received, sent);
    if (wanted) {
      ASSERT_GE(descriptor, 0);
      ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
      char c = 0;
      EXPECT_EQ(read(descriptor, &c, 1), 1);
      close(descriptor);
    } else {
      EXPECT_EQ(write(pipeEnds[1], "x", 1), -1) << "no reading end is left open";
      EXPECT_EQ(errno, EPIPE);
    }
    close(pipeEnds[1]);
  }
  int descriptor = -2;
  char byte = 0;
  ASSERT_TRUE(SendWithDescriptor(pair.ends[0], "n", 1, -1));
  EXPECT_EQ(ReceiveWithDescriptor(pair.ends[1], &byte, 1, &descriptor), 1);
  EXPECT_EQ(descriptor, -1) << "none came";
}

}  // namespace
