// Whole messages over a local socket (SOCK_SEQPACKET, or a datagram's worth of a stream) that may
// carry one file descriptor with them (SCM_RIGHTS): how the kernel's process and its programs,
// and a computer and its viewers, hand each other memory files and connections.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

// Sends `length` bytes as one message, with `descriptor` attached when it is >= 0 (the sender
// keeps its own); true when all of it went.
bool SendWithDescriptor(int socket, const void* data, size_t length, int descriptor);

// Receives one message of up to `length` bytes: how many came (0 at the end of the connection,
// -1 on failure). The descriptor that came with it goes to `*descriptor` (-1 when none did); one
// that comes to a caller that wants none (`descriptor` null), or beyond the first, is closed.
ssize_t ReceiveWithDescriptor(int socket, void* data, size_t length, int* descriptor);

}  // namespace platform
