// The streams a cable runs over: a socket pair inside one process, a local (AF_UNIX) socket
// between two computer processes on one machine, or TCP between two machines. Each call answers a
// connected stream socket (or -1 with errno set) for a CableHostPort or CableDevicePort.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace platform::cable {

// Both ends of an in-process cable.
std::pair<int, int> CableSocketPair();

// A listening socket; AcceptCable waits at most `timeoutMs` for the other end.
int ListenUnixCable(const std::string& path);
int ConnectUnixCable(const std::string& path);
// `address` is a numeric IPv4 address to listen on; port 0 picks a free port.
int ListenTcpCable(const std::string& address, uint16_t port);
uint16_t BoundTcpPort(int listener);
int ConnectTcpCable(const std::string& address, uint16_t port);
int AcceptCable(int listener, int timeoutMs);

}  // namespace platform::cable
