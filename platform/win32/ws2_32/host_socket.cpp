#include "host_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../../base/winerror.h"
#include "wsa_error.h"

namespace platform::ws2::host {

namespace {

int LinuxFamily(Family family) {
  switch (family) {
    case Family::V4: return AF_INET;
    case Family::V6: return AF_INET6;
    default: return AF_UNSPEC;
  }
}

socklen_t ToLinux(const Address& address, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof(out));
  if (address.family == Family::V4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = address.port;
    std::memcpy(&in->sin_addr, address.bytes, 4);
    return sizeof(sockaddr_in);
  }
  if (address.family == Family::V6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = address.port;
    in6->sin6_flowinfo = address.flowInfo;
    std::memcpy(&in6->sin6_addr, address.bytes, 16);
    in6->sin6_scope_id = address.scopeId;
    return sizeof(sockaddr_in6);
  }
  return 0;
}

Address FromLinux(const sockaddr* in) {
  Address address;
  if (in->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(in);
    address.family = Family::V4;
    address.port = v4->sin_port;
    std::memcpy(address.bytes, &v4->sin_addr, 4);
  } else if (in->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(in);
    address.family = Family::V6;
    address.port = v6->sin6_port;
    address.flowInfo = v6->sin6_flowinfo;
    std::memcpy(address.bytes, &v6->sin6_addr, 16);
    address.scopeId = v6->sin6_scope_id;
  }
  return address;
}

int LinuxFlags(MessageFlags flags) {
  return (flags.outOfBand ? MSG_OOB : 0) | (flags.peek ? MSG_PEEK : 0) |
         (flags.dontRoute ? MSG_DONTROUTE : 0) | (flags.waitAll ? MSG_WAITALL : 0);
}

struct LinuxOption {
  int level, name;
};

LinuxOption ToLinux(Option option) {
  switch (option) {
    case Option::ReuseAddress: return {SOL_SOCKET, SO_REUSEADDR};
    case Option::KeepAlive: return {SOL_SOCKET, SO_KEEPALIVE};
    case Option::NoDelay: return {IPPROTO_TCP, TCP_NODELAY};
    case Option::ReceiveBuffer: return {SOL_SOCKET, SO_RCVBUF};
    case Option::SendBuffer: return {SOL_SOCKET, SO_SNDBUF};
  }
  return {SOL_SOCKET, 0};
}

template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

int NameOfSocket(int fd, Address& out, int (*query)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (query(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return -1;
  out = FromLinux(reinterpret_cast<sockaddr*>(&storage));
  return 0;
}

DWORD WsaFromResolverError(int error) {
  switch (error) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_OVERFLOW: return WSAEFAULT;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_SYSTEM: return WsaErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
  }
}

}  // namespace

int OpenSocket(Family family, int type, int protocol) {
  const int fd = ::socket(LinuxFamily(family), type | SOCK_CLOEXEC, protocol);
  if (fd >= 0 && type == SOCK_STREAM) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  return fd;
}

int Close(int fd) { return ::close(fd); }

int Bind(int fd, const Address& address) {
  sockaddr_storage storage;
  const socklen_t length = ToLinux(address, storage);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
}

int Listen(int fd, int backlog) { return ::listen(fd, backlog); }

int Accept(int fd, Address* peer, bool nonBlocking) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  const int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
  const int accepted =
      RetryInterrupted([&] { return ::accept4(fd, reinterpret_cast<sockaddr*>(&storage), &length, flags); });
  if (accepted >= 0 && peer != nullptr) *peer = FromLinux(reinterpret_cast<sockaddr*>(&storage));
  return accepted;
}

int Connect(int fd, const Address& address) {
  sockaddr_storage storage;
  const socklen_t length = ToLinux(address, storage);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length);
}

ptrdiff_t Send(int fd, const void* buf, size_t len, MessageFlags flags) {
  return RetryInterrupted([&] { return ::send(fd, buf, len, LinuxFlags(flags) | MSG_NOSIGNAL); });
}

ptrdiff_t Receive(int fd, void* buf, size_t len, MessageFlags flags) {
  return RetryInterrupted([&] { return ::recv(fd, buf, len, LinuxFlags(flags)); });
}

int Shutdown(int fd, int how) { return ::shutdown(fd, how); }
int PeerName(int fd, Address& out) { return NameOfSocket(fd, out, ::getpeername); }
int LocalName(int fd, Address& out) { return NameOfSocket(fd, out, ::getsockname); }

int SetNonBlocking(int fd, bool nonBlocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

int SetIntOption(int fd, Option option, int value) {
  const LinuxOption o = ToLinux(option);
  return ::setsockopt(fd, o.level, o.name, &value, sizeof(value));
}

int GetIntOption(int fd, Option option, int& value) {
  const LinuxOption o = ToLinux(option);
  socklen_t length = sizeof(value);
  return ::getsockopt(fd, o.level, o.name, &value, &length);
}

int SetTimeout(int fd, bool receive, std::chrono::nanoseconds timeout) {
  const auto micros = std::chrono::ceil<std::chrono::microseconds>(timeout).count();
  timeval tv{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  return ::setsockopt(fd, SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof(tv));
}

int SetLinger(int fd, bool on, int seconds) {
  const ::linger l{on ? 1 : 0, seconds};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

int GetLinger(int fd, bool& on, int& seconds) {
  ::linger l{};
  socklen_t length = sizeof(l);
  if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &length) != 0) return -1;
  on = l.l_onoff != 0;
  seconds = l.l_linger;
  return 0;
}

int Poll(std::vector<PollEntry>& entries, std::optional<std::chrono::nanoseconds> timeout) {
  std::vector<pollfd> fds(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const PollEntry& e = entries[i];
    fds[i].fd = e.fd;
    fds[i].events = static_cast<short>((e.wantRead ? POLLIN | POLLRDHUP : 0) | (e.wantWrite ? POLLOUT : 0) |
                                       (e.wantExcept ? POLLPRI : 0));
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::nanoseconds(0));
  int ready;
  for (;;) {
    timespec remaining{};
    if (timeout) {
      const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0));
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      remaining = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    ready = ::ppoll(fds.data(), fds.size(), timeout ? &remaining : nullptr, nullptr);
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready < 0) return -1;
  int count = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    PollEntry& e = entries[i];
    const short r = fds[i].revents;
    e.readable = e.wantRead && (r & (POLLIN | POLLRDHUP | POLLHUP | POLLERR));
    e.writable = e.wantWrite && (r & POLLOUT) && !(r & POLLERR);
    e.exceptional = e.wantExcept && (r & (POLLPRI | POLLERR));
    count += e.readable + e.writable + e.exceptional;
  }
  return count;
}

DWORD Resolve(const char* node, const char* service, const ResolveHints& hints, std::vector<Resolved>& out) {
  addrinfo linuxHints{};
  linuxHints.ai_family = LinuxFamily(hints.family);
  linuxHints.ai_socktype = hints.socketType;
  linuxHints.ai_protocol = hints.protocol;
  linuxHints.ai_flags = (hints.passive ? AI_PASSIVE : 0) | (hints.canonicalName ? AI_CANONNAME : 0) |
                        (hints.numericHost ? AI_NUMERICHOST : 0) | (hints.numericService ? AI_NUMERICSERV : 0);
  addrinfo* list = nullptr;
  const int error = ::getaddrinfo(node, service, &linuxHints, &list);
  if (error != 0) return WsaFromResolverError(error);
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    Resolved r;
    r.address = FromLinux(ai->ai_addr);
    r.socketType = ai->ai_socktype;
    r.protocol = ai->ai_protocol;
    if (ai->ai_canonname != nullptr) r.canonicalName = ai->ai_canonname;
    out.push_back(std::move(r));
  }
  ::freeaddrinfo(list);
  return out.empty() ? WSANO_DATA : 0;
}

DWORD NameOf(const Address& address, NameFlags flags, std::string* host, std::string* service) {
  sockaddr_storage storage;
  const socklen_t length = ToLinux(address, storage);
  if (length == 0) return WSAEAFNOSUPPORT;
  char hostBuffer[NI_MAXHOST] = {};
  char serviceBuffer[NI_MAXSERV] = {};
  const int linuxFlags = (flags.noFqdn ? NI_NOFQDN : 0) | (flags.numericHost ? NI_NUMERICHOST : 0) |
                         (flags.nameRequired ? NI_NAMEREQD : 0) | (flags.numericService ? NI_NUMERICSERV : 0) |
                         (flags.datagram ? NI_DGRAM : 0);
  const int error = ::getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host ? hostBuffer : nullptr,
                                  host ? sizeof(hostBuffer) : 0, service ? serviceBuffer : nullptr,
                                  service ? sizeof(serviceBuffer) : 0, linuxFlags);
  if (error != 0) return WsaFromResolverError(error);
  if (host != nullptr) *host = hostBuffer;
  if (service != nullptr) *service = serviceBuffer;
  return 0;
}

}  // namespace platform::ws2::host
