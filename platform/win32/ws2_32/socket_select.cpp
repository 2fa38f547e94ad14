// select over poll: any number of descriptors of any value, Windows' fd_set of SOCKETs, and the
// timeout in platform time.
#include <optional>
#include <vector>

#include "../../base/platform_clock.h"
#include "host_socket.h"
#include "socket_registry.h"
#include "winsock.h"
#include "wsa_error.h"

using namespace platform::ws2;

namespace {

enum Interest { kRead, kWrite, kExcept };

struct Watched {
  SOCKET socket;
  host::PollEntry entry;
};

u_int CountOf(const fd_set* set) { return set == nullptr ? 0 : set->fd_count; }

Watched& WatchedFor(std::vector<Watched>& watched, SOCKET s, int fd) {
  for (Watched& w : watched) {
    if (w.socket == s) return w;
  }
  watched.push_back(Watched{s, host::PollEntry{}});
  watched.back().entry.fd = fd;
  return watched.back();
}

DWORD AddInterest(std::vector<Watched>& watched, const fd_set* set, Interest interest) {
  if (set == nullptr) return 0;
  if (set->fd_count > FD_SETSIZE) return WSAEINVAL;
  for (u_int i = 0; i < set->fd_count; ++i) {
    SocketState state;
    if (!FindSocket(set->fd_array[i], state)) return WSAENOTSOCK;
    host::PollEntry& e = WatchedFor(watched, set->fd_array[i], state.fd).entry;
    (interest == kRead ? e.wantRead : interest == kWrite ? e.wantWrite : e.wantExcept) = true;
  }
  return 0;
}

// Keeps in `set` only the sockets ready for `interest`.
void KeepReady(const std::vector<Watched>& watched, fd_set* set, Interest interest) {
  if (set == nullptr) return;
  u_int kept = 0;
  for (u_int i = 0; i < set->fd_count; ++i) {
    for (const Watched& w : watched) {
      if (w.socket != set->fd_array[i]) continue;
      const host::PollEntry& e = w.entry;
      if (interest == kRead ? e.readable : interest == kWrite ? e.writable : e.exceptional) {
        set->fd_array[kept++] = set->fd_array[i];
      }
      break;
    }
  }
  set->fd_count = kept;
}

}  // namespace

int WINAPI select(int /*nfds: ignored, as on Windows*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           const timeval* timeout) {
  if (!WinsockStarted()) return Fail(WSANOTINITIALISED);
  if (CountOf(readfds) + CountOf(writefds) + CountOf(exceptfds) == 0) return Fail(WSAEINVAL);
  if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return Fail(WSAEINVAL);
  std::vector<Watched> watched;
  for (auto [set, interest] : {std::pair{readfds, kRead}, {writefds, kWrite}, {exceptfds, kExcept}}) {
    if (DWORD e = AddInterest(watched, set, interest)) return Fail(e);
  }
  std::optional<std::chrono::nanoseconds> wait;
  if (timeout != nullptr) {
    const ULONGLONG micros = static_cast<ULONGLONG>(timeout->tv_sec) * 1000000 + static_cast<ULONGLONG>(timeout->tv_usec);
    wait = platform::PlatformClock::RealDuration(micros * 10);
  }
  std::vector<host::PollEntry> entries;
  entries.reserve(watched.size());
  for (const Watched& w : watched) entries.push_back(w.entry);
  const int ready = host::Poll(entries, wait);
  if (ready < 0) return FailFromErrno();
  for (size_t i = 0; i < watched.size(); ++i) watched[i].entry = entries[i];
  KeepReady(watched, readfds, kRead);
  KeepReady(watched, writefds, kWrite);
  KeepReady(watched, exceptfds, kExcept);
  return ready;
}

extern "C" int WINAPI __WSAFDIsSet(SOCKET fd, fd_set* set) {
  for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
    if (set->fd_array[i] == fd) return 1;
  }
  return 0;
}
