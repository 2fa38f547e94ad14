#include "testkit/loopback_port.h"

#include <cstdio>

#include "platform/win32/kernel32/thread_identity.h"
#include "testkit/condition_poll.h"

namespace kq_test {
namespace {

bool Bindable(USHORT port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Ipv4Address(INADDR_ANY, port);
  const bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  closesocket(s);
  return free;
}

}  // namespace

USHORT FreePort() {
  static USHORT next = static_cast<USHORT>(20000 + (GetCurrentProcessId() % 400) * 25);
  WSADATA data;
  const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  USHORT found = 0;
  for (int tries = 0; started && found == 0 && tries < 2000; ++tries) {
    const USHORT port = next++;
    if (next >= 30000) next = 20000;
    if (Bindable(port)) found = port;
  }
  if (started) WSACleanup();
  if (found == 0) std::fprintf(stderr, "no free port on loopback\n");
  return found;
}

bool UntilListening(const std::function<bool()>& attempt, std::chrono::microseconds deadline) {
  return tdlink::testing::PollUntil(attempt, deadline);
}

}  // namespace kq_test
