#include "socket_registry.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host_socket.h"
#include "wsa_error.h"

namespace platform::ws2 {

namespace {

constexpr WORD kHighestVersion = MAKEWORD(2, 2);

struct Registry {
  std::mutex lock;
  int startups = 0;
  std::unordered_map<SOCKET, SocketState> sockets;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives static destructors of other libraries
  return *registry;
}

// Versions compare by major (low byte) then minor (high byte).
int VersionOrder(WORD version) { return LOBYTE(version) * 256 + HIBYTE(version); }

void CloseAll(std::unordered_map<SOCKET, SocketState>& sockets) {
  for (auto& [s, state] : sockets) host::Close(state.fd);
  sockets.clear();
}

}  // namespace

bool WinsockStarted() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.startups > 0;
}

SOCKET RegisterSocket(const SocketState& state) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  const SOCKET s = static_cast<SOCKET>(state.fd);
  r.sockets[s] = state;
  return s;
}

bool FindSocket(SOCKET s, SocketState& out) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.sockets.find(s);
  if (it == r.sockets.end()) return false;
  out = it->second;
  return true;
}

bool UpdateSocket(SOCKET s, const std::function<void(SocketState&)>& change) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.sockets.find(s);
  if (it == r.sockets.end()) return false;
  change(it->second);
  return true;
}

bool UnregisterSocket(SOCKET s, int& fd) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.sockets.find(s);
  if (it == r.sockets.end()) return false;
  fd = it->second.fd;
  r.sockets.erase(it);
  return true;
}

}  // namespace platform::ws2

using namespace platform::ws2;

extern "C" int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (lpWSAData == nullptr) return WSAEFAULT;
  if (LOBYTE(wVersionRequested) < 1) return WSAVERNOTSUPPORTED;
  std::memset(lpWSAData, 0, sizeof(*lpWSAData));
  lpWSAData->wVersion =
      VersionOrder(wVersionRequested) > VersionOrder(kHighestVersion) ? kHighestVersion : wVersionRequested;
  lpWSAData->wHighVersion = kHighestVersion;
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  ++r.startups;
  return 0;
}

// The last WSACleanup closes the sockets still open, as Windows does.
extern "C" int WINAPI WSACleanup() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  if (r.startups == 0) return Fail(WSANOTINITIALISED);
  if (--r.startups == 0) CloseAll(r.sockets);
  return 0;
}
