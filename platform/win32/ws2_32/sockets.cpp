// The socket calls: each checks WinSock is started and the SOCKET is one of ours, converts the
// Windows arguments, makes the Linux call and reports failures through the thread's last error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../../base/platform_clock.h"
#include "../kernel32/last_error.h"
#include "host_socket.h"
#include "socket_address.h"
#include "socket_registry.h"
#include "wsa_error.h"
#include "winsock.h"

using namespace platform::ws2;

namespace {

// The state of a started WinSock's socket `s`, or the WSA code why there is none.
DWORD Lookup(SOCKET s, SocketState& state) {
  if (!WinsockStarted()) return WSANOTINITIALISED;
  if (!FindSocket(s, state)) return WSAENOTSOCK;
  return 0;
}

host::MessageFlags HostFlags(int flags) {
  host::MessageFlags f;
  f.outOfBand = flags & MSG_OOB;
  f.peek = flags & MSG_PEEK;
  f.dontRoute = flags & MSG_DONTROUTE;
  f.waitAll = flags & MSG_WAITALL;
  return f;
}

// A blocking call that gave up because its SO_RCVTIMEO/SO_SNDTIMEO passed is a timeout on
// Windows, not "would block".
int FailTransfer(const SocketState& state) {
  if (errno == EAGAIN && !state.nonBlocking) return Fail(WSAETIMEDOUT);
  return FailFromErrno();
}

int Name(SOCKET s, sockaddr* name, int* namelen, int (*query)(int, host::Address&)) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (name == nullptr || namelen == nullptr) return Fail(WSAEFAULT);
  host::Address address;
  if (query(state.fd, address) != 0) return FailFromErrno();
  if (DWORD e = ToWindows(address, name, namelen)) return Fail(e);
  return 0;
}

// Options Windows passes as a BOOL or int in four bytes.
struct IntOption {
  int level, name;
  host::Option option;
};
constexpr IntOption kIntOptions[] = {
    {SOL_SOCKET, SO_KEEPALIVE, host::Option::KeepAlive},
    {SOL_SOCKET, SO_RCVBUF, host::Option::ReceiveBuffer},
    {SOL_SOCKET, SO_SNDBUF, host::Option::SendBuffer},
    {IPPROTO_TCP, TCP_NODELAY, host::Option::NoDelay},
};

const IntOption* FindIntOption(int level, int name) {
  for (const IntOption& o : kIntOptions) {
    if (o.level == level && o.name == name) return &o;
  }
  return nullptr;
}

bool IsBufferSize(host::Option option) {
  return option == host::Option::ReceiveBuffer || option == host::Option::SendBuffer;
}

DWORD CheckOptionLevel(int level) { return (level == SOL_SOCKET || level == IPPROTO_TCP) ? 0 : WSAEINVAL; }

std::chrono::nanoseconds RealTimeout(DWORD platformMs) {
  return platform::PlatformClock::RealDuration(static_cast<ULONGLONG>(platformMs) * platform::k100nsPerMillisecond);
}

int SetTimeoutOption(SOCKET s, const SocketState& state, bool receive, DWORD ms) {
  if (host::SetTimeout(state.fd, receive, RealTimeout(ms)) != 0) return FailFromErrno();
  UpdateSocket(s, [&](SocketState& st) { (receive ? st.receiveTimeoutMs : st.sendTimeoutMs) = ms; });
  return 0;
}

int SetLingerOption(const SocketState& state, const char* optval, int optlen) {
  if (optlen < static_cast<int>(sizeof(linger))) return Fail(WSAEFAULT);
  linger l;
  std::memcpy(&l, optval, sizeof(l));
  if (host::SetLinger(state.fd, l.l_onoff != 0, l.l_linger) != 0) return FailFromErrno();
  return 0;
}

int GetLingerOption(const SocketState& state, char* optval, int* optlen) {
  if (*optlen < static_cast<int>(sizeof(linger))) return Fail(WSAEFAULT);
  bool on = false;
  int seconds = 0;
  if (host::GetLinger(state.fd, on, seconds) != 0) return FailFromErrno();
  const linger l{static_cast<u_short>(on ? 1 : 0), static_cast<u_short>(seconds)};
  std::memcpy(optval, &l, sizeof(l));
  *optlen = sizeof(l);
  return 0;
}

int PutDword(char* optval, int* optlen, DWORD value) {
  if (*optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
  std::memcpy(optval, &value, sizeof(value));
  *optlen = sizeof(value);
  return 0;
}

// Parses one part of a dotted address as inet_addr does: decimal, 0-prefixed octal or 0x hex.
bool ParseAddressPart(const char*& p, ULONG& value) {
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16, p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  const char* start = p;
  unsigned long long v = 0;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (base == 16 && ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')) {
      digit = (*p | 0x20) - 'a' + 10;
    } else {
      break;
    }
    if (digit >= static_cast<int>(base)) return false;
    v = v * base + digit;
    if (v > 0xFFFFFFFFull) return false;
  }
  if (p == start && base != 8) return false;
  value = static_cast<ULONG>(v);
  return true;
}

// INADDR_ANY or in6addr_any.
bool IsUnspecified(const host::Address& address) {
  const size_t length = address.family == host::Family::V4 ? 4 : 16;
  return std::all_of(address.bytes, address.bytes + length, [](uint8_t byte) { return byte == 0; });
}

}  // namespace

extern "C" int WINAPI WSAGetLastError() { return static_cast<int>(GetLastError()); }
extern "C" void WINAPI WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET WINAPI socket(int af, int type, int protocol) {
  if (!WinsockStarted()) return Fail(WSANOTINITIALISED), INVALID_SOCKET;
  if (af != AF_INET && af != AF_INET6) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (type != SOCK_STREAM && type != SOCK_DGRAM) return Fail(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
  const int fd = host::OpenSocket(HostFamily(af), type, protocol);
  if (fd < 0) return FailFromErrno(), INVALID_SOCKET;
  SocketState state;
  state.fd = fd;
  state.family = af;
  state.type = type;
  return RegisterSocket(state);
}

extern "C" int WINAPI closesocket(SOCKET s) {
  if (!WinsockStarted()) return Fail(WSANOTINITIALISED);
  int fd;
  if (!UnregisterSocket(s, fd)) return Fail(WSAENOTSOCK);
  host::Close(fd);
  return 0;
}

int WINAPI bind(SOCKET s, const sockaddr* name, int namelen) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  host::Address address;
  if (DWORD e = FromWindows(name, namelen, address)) return Fail(e);
  if (host::Bind(state.fd, address) != 0) return FailFromErrno();
  return 0;
}

int WINAPI listen(SOCKET s, int backlog) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (host::Listen(state.fd, backlog < 0 ? 0 : backlog) != 0) return FailFromErrno();
  return 0;
}

SOCKET WINAPI accept(SOCKET s, sockaddr* addr, int* addrlen) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e), INVALID_SOCKET;
  if (addr != nullptr && (addrlen == nullptr || *addrlen < AddressLength(HostFamily(state.family)))) {
    return Fail(WSAEFAULT), INVALID_SOCKET;
  }
  host::Address peer;
  const int fd = host::Accept(state.fd, &peer, state.nonBlocking);
  if (fd < 0) return FailFromErrno(), INVALID_SOCKET;
  if (addr != nullptr) ToWindows(peer, addr, addrlen);
  SocketState accepted;
  accepted.fd = fd;
  accepted.family = state.family;
  accepted.type = state.type;
  accepted.nonBlocking = state.nonBlocking;  // accepted sockets take the listener's mode
  return RegisterSocket(accepted);
}

int WINAPI connect(SOCKET s, const sockaddr* name, int namelen) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  host::Address address;
  if (DWORD e = FromWindows(name, namelen, address)) return Fail(e);
  // Linux takes the unspecified address as this machine's; Windows connects nowhere with it.
  if (IsUnspecified(address)) return Fail(WSAEADDRNOTAVAIL);
  if (host::Connect(state.fd, address) != 0) return FailFromErrno();
  return 0;
}

int WINAPI send(SOCKET s, const char* buf, int len, int flags) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (len < 0) return Fail(WSAEINVAL);
  if (buf == nullptr && len > 0) return Fail(WSAEFAULT);
  if (state.sendShutDown) return Fail(WSAESHUTDOWN);
  const ptrdiff_t sent = host::Send(state.fd, buf, static_cast<size_t>(len), HostFlags(flags));
  if (sent < 0) return FailTransfer(state);
  return static_cast<int>(sent);
}

int WINAPI recv(SOCKET s, char* buf, int len, int flags) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (len < 0) return Fail(WSAEINVAL);
  if (buf == nullptr && len > 0) return Fail(WSAEFAULT);
  if (state.receiveShutDown) return Fail(WSAESHUTDOWN);
  const ptrdiff_t received = host::Receive(state.fd, buf, static_cast<size_t>(len), HostFlags(flags));
  if (received < 0) return FailTransfer(state);
  return static_cast<int>(received);
}

int WINAPI shutdown(SOCKET s, int how) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
  if (host::Shutdown(state.fd, how) != 0) return FailFromErrno();
  UpdateSocket(s, [how](SocketState& st) {
    st.receiveShutDown |= how != SD_SEND;
    st.sendShutDown |= how != SD_RECEIVE;
  });
  return 0;
}

int WINAPI getpeername(SOCKET s, sockaddr* name, int* namelen) { return Name(s, name, namelen, host::PeerName); }
int WINAPI getsockname(SOCKET s, sockaddr* name, int* namelen) { return Name(s, name, namelen, host::LocalName); }

int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (DWORD e = CheckOptionLevel(level)) return Fail(e);
  if (optval == nullptr) return Fail(WSAEFAULT);
  if (level == SOL_SOCKET && optname == SO_LINGER) return SetLingerOption(state, optval, optlen);
  if (optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
  DWORD value;
  std::memcpy(&value, optval, sizeof(value));
  if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
    return SetTimeoutOption(s, state, optname == SO_RCVTIMEO, value);
  }
  if (level == SOL_SOCKET && optname == SO_REUSEADDR) {
    // Stream sockets always rebind over TIME_WAIT (see host_socket.h); the setting is remembered
    // for getsockopt. Linux never lets it take over a port another socket is using.
    UpdateSocket(s, [value](SocketState& st) { st.reuseAddress = value != 0; });
    if (state.type == SOCK_STREAM) return 0;
    if (host::SetIntOption(state.fd, host::Option::ReuseAddress, value != 0) != 0) return FailFromErrno();
    return 0;
  }
  const IntOption* option = FindIntOption(level, optname);
  if (option == nullptr) return Fail(WSAENOPROTOOPT);
  const int hostValue = IsBufferSize(option->option) ? static_cast<int>(value) : (value != 0);
  if (host::SetIntOption(state.fd, option->option, hostValue) != 0) return FailFromErrno();
  return 0;
}

int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (DWORD e = CheckOptionLevel(level)) return Fail(e);
  if (optval == nullptr || optlen == nullptr) return Fail(WSAEFAULT);
  if (level == SOL_SOCKET && optname == SO_LINGER) return GetLingerOption(state, optval, optlen);
  if (level == SOL_SOCKET && optname == SO_RCVTIMEO) return PutDword(optval, optlen, state.receiveTimeoutMs);
  if (level == SOL_SOCKET && optname == SO_SNDTIMEO) return PutDword(optval, optlen, state.sendTimeoutMs);
  if (level == SOL_SOCKET && optname == SO_REUSEADDR) return PutDword(optval, optlen, state.reuseAddress);
  const IntOption* option = FindIntOption(level, optname);
  if (option == nullptr) return Fail(WSAENOPROTOOPT);
  int value = 0;
  if (host::GetIntOption(state.fd, option->option, value) != 0) return FailFromErrno();
  // Linux reports twice the buffer size it was given (it counts its bookkeeping); Windows
  // reports the size that was set.
  if (IsBufferSize(option->option)) value /= 2;
  return PutDword(optval, optlen, static_cast<DWORD>(value));
}

extern "C" int WINAPI ioctlsocket(SOCKET s, LONG cmd, u_long* argp) {
  SocketState state;
  if (DWORD e = Lookup(s, state)) return Fail(e);
  if (cmd != FIONBIO) return Fail(WSAEINVAL);
  if (argp == nullptr) return Fail(WSAEFAULT);
  const bool nonBlocking = *argp != 0;
  if (host::SetNonBlocking(state.fd, nonBlocking) != 0) return FailFromErrno();
  UpdateSocket(s, [nonBlocking](SocketState& st) { st.nonBlocking = nonBlocking; });
  return 0;
}

ULONG WINAPI inet_addr(const char* cp) {
  if (cp == nullptr || *cp == 0) return INADDR_NONE;
  ULONG parts[4];
  int count = 0;
  const char* p = cp;
  for (;;) {
    if (count == 4 || !ParseAddressPart(p, parts[count])) return INADDR_NONE;
    ++count;
    if (*p == 0) break;
    if (*p != '.') return INADDR_NONE;
    ++p;
  }
  // The last part fills the bytes the earlier parts leave: a.b.c.d, a.b.c (c 16 bits), a.b
  // (b 24 bits) or a (32 bits).
  ULONG value = 0;
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xFF) return INADDR_NONE;
    value |= parts[i] << (24 - 8 * i);
  }
  const int lastBits = 32 - 8 * (count - 1);
  if (lastBits < 32 && parts[count - 1] >> lastBits != 0) return INADDR_NONE;
  value |= parts[count - 1];
  return htonl(value);
}

char* WINAPI inet_ntoa(in_addr in) {
  thread_local char text[16];
  const auto& b = in.S_un.S_un_b;
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b.s_b1, b.s_b2, b.s_b3, b.s_b4);
  return text;
}
