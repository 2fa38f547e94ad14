// TCP on loopback for tests, benchmarks and the main job: the loopback address, a port that
// nothing holds, and a wait for a server that listens a moment after its Start returned.
#pragma once

#include <chrono>
#include <functional>

#include "platform/win32/ws2_32/winsock.h"

namespace kq_test {

constexpr ULONG kLoopback = 0x7F000001;  // 127.0.0.1

inline sockaddr_in Ipv4Address(ULONG ipv4, USHORT port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ipv4);
  return address;
}

// A port that nothing holds now, below the range the system hands out to outgoing connections,
// starting from a place of this process's own so that programs running side by side pick apart.
// 0 (and a line on stderr) when none is free.
USHORT FreePort();

// Calls `attempt` until it succeeds; false when the deadline passes first.
bool UntilListening(const std::function<bool()>& attempt,
                    std::chrono::microseconds deadline = std::chrono::seconds(20));

}  // namespace kq_test
