#include "cable_endpoint.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "../hw/cable/cable_socket.h"
#include "end_request.h"

namespace platform::machine {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connecting computer waits between tries while the other is not listening yet.
constexpr int kConnectRetryMs = 20;

std::string Where(const CableEndpointSettings& cable) {
  if (!cable.socket.empty()) return "local socket " + cable.socket.string();
  return "tcp " + cable.tcpAddress + ":" + std::to_string(cable.tcpPort);
}

[[noreturn]] void Fail(const CableEndpointSettings& cable, const std::string& what) {
  throw std::runtime_error("cable (" + Where(cable) + "): " + what);
}

int MillisecondsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `fd` to become readable or the end request, at most `timeoutMs`; true when readable.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {EndRequestFd(), POLLIN, 0}};
  int ready = ::poll(fds, 2, timeoutMs);
  return ready > 0 && (fds[0].revents & POLLIN) != 0 && !EndRequested();
}

int Connect(const CableEndpointSettings& cable) {
  if (!cable.socket.empty()) return cable::ConnectUnixCable(cable.socket.string());
  return cable::ConnectTcpCable(cable.tcpAddress, cable.tcpPort);
}

int ConnectWithRetry(const CableEndpointSettings& cable, Clock::time_point end) {
  while (true) {
    int fd = Connect(cable);
    if (fd >= 0) return fd;
    if (errno != ENOENT && errno != ECONNREFUSED) Fail(cable, std::string("cannot connect: ") + std::strerror(errno));
    if (EndRequested()) Fail(cable, "asked to end before the other computer was there");
    if (MillisecondsLeft(end) == 0) Fail(cable, "the other computer was not there in time");
    WaitReadable(EndRequestFd(), kConnectRetryMs);
  }
}

// A socket file left by an earlier run would make the listen fail; only a socket is replaced.
void RemoveStaleSocket(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
}

int Listen(const CableEndpointSettings& cable) {
  if (cable.socket.empty()) return cable::ListenTcpCable(cable.tcpAddress, cable.tcpPort);
  RemoveStaleSocket(cable.socket);
  return cable::ListenUnixCable(cable.socket.string());
}

int AcceptOne(const CableEndpointSettings& cable, Clock::time_point end) {
  int listener = Listen(cable);
  if (listener < 0) Fail(cable, std::string("cannot listen: ") + std::strerror(errno));
  int fd = WaitReadable(listener, MillisecondsLeft(end)) ? cable::AcceptCable(listener, 0) : -1;
  int saved = errno;
  ::close(listener);
  if (!cable.socket.empty()) ::unlink(cable.socket.c_str());
  if (fd >= 0) return fd;
  if (EndRequested()) Fail(cable, "asked to end before the other computer connected");
  errno = saved;
  Fail(cable, "the other computer did not connect in time");
}

}  // namespace

int JoinCable(const CableEndpointSettings& cable, std::chrono::milliseconds wait) {
  Clock::time_point end = Clock::now() + wait;
  return cable.listen ? AcceptOne(cable, end) : ConnectWithRetry(cable, end);
}

}  // namespace platform::machine
