// The process's WinSock state: how many WSAStartup calls are open, and the sockets this layer
// created with what Windows remembers about each. A SOCKET value is its Linux descriptor; a value
// not in the registry is not a socket (WSAENOTSOCK), so a stale SOCKET never reaches a descriptor
// that another part of the process opened since.
#pragma once

#include <functional>

#include "winsock.h"

namespace platform::ws2 {

struct SocketState {
  int fd = -1;
  int family = AF_INET;
  int type = SOCK_STREAM;
  bool nonBlocking = false;
  bool sendShutDown = false;
  bool receiveShutDown = false;
  bool reuseAddress = false;
  DWORD receiveTimeoutMs = 0;
  DWORD sendTimeoutMs = 0;
};

bool WinsockStarted();
SOCKET RegisterSocket(const SocketState& state);
// False when `s` is not a registered socket.
bool FindSocket(SOCKET s, SocketState& out);
bool UpdateSocket(SOCKET s, const std::function<void(SocketState&)>& change);
// Removes `s` and gives its descriptor to close; false when it is not registered.
bool UnregisterSocket(SOCKET s, int& fd);

}  // namespace platform::ws2
