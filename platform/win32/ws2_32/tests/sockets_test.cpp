#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/ws2_32/winsock.h"

namespace {

class Winsock : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

  static sockaddr_in Loopback(u_short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  // A listener on 127.0.0.1 at `port` (0: any free port).
  static SOCKET Listen(u_short port = 0) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in a = Loopback(port);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << WSAGetLastError();
    EXPECT_EQ(listen(s, SOMAXCONN), 0);
    return s;
  }

  static u_short PortOf(SOCKET s) {
    sockaddr_in a{};
    int length = sizeof(a);
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    EXPECT_EQ(length, static_cast<int>(sizeof(a)));
    return ntohs(a.sin_port);
  }

  struct Pair {
    SOCKET client, server;
  };
  static Pair Connect(SOCKET listener) {
    Pair p{socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET};
    sockaddr_in a = Loopback(PortOf(listener));
    EXPECT_EQ(connect(p.client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << WSAGetLastError();
    sockaddr_in peer{};
    int length = sizeof(peer);
    p.server = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    EXPECT_NE(p.server, INVALID_SOCKET);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    return p;
  }

  static bool ReadableWithin(SOCKET s, LONG seconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{seconds, 0};
    return select(0, &set, nullptr, nullptr, &tv) == 1 && FD_ISSET(s, &set);
  }

  static std::string Receive(SOCKET s, int max) {
    std::string buf(max, '\0');
    const int n = recv(s, buf.data(), max, 0);
    return n < 0 ? "error" : buf.substr(0, n);
  }
};

TEST(WinsockStartup, CallsBeforeStartupFailAsNotInitialised) {
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSANOTINITIALISED));
  PADDRINFOW result = nullptr;
  EXPECT_EQ(GetAddrInfoW(u"127.0.0.1", nullptr, nullptr, &result), static_cast<INT>(WSANOTINITIALISED));
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSANOTINITIALISED));

  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), static_cast<int>(WSAVERNOTSUPPORTED));
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(closesocket(s), 0);  // one startup is still open
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSANOTINITIALISED));
}

TEST_F(Winsock, LastCleanupClosesOpenSockets) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(WSACleanup(), 0);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
}

TEST_F(Winsock, PeerClosingMidStreamGivesEndThenReset) {
  SOCKET listener = Listen();
  Pair p = Connect(listener);
  ASSERT_EQ(send(p.server, "abc", 3, 0), 3);
  ASSERT_EQ(closesocket(p.server), 0);
  EXPECT_EQ(Receive(p.client, 16), "abc");
  EXPECT_EQ(Receive(p.client, 16), "");  // orderly end
  // Writing to the closed peer: it answers with a reset, and the next send fails. No SIGPIPE.
  ASSERT_EQ(send(p.client, "x", 1, 0), 1);
  ASSERT_TRUE(ReadableWithin(p.client, 10));
  EXPECT_EQ(send(p.client, "y", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNRESET));
  closesocket(p.client);
  closesocket(listener);
}

TEST_F(Winsock, PeerClosingWithUnreadDataResetsTheConnection) {
  SOCKET listener = Listen();
  Pair p = Connect(listener);
  ASSERT_EQ(send(p.client, "unread", 6, 0), 6);
  ASSERT_TRUE(ReadableWithin(p.server, 10));
  ASSERT_EQ(closesocket(p.server), 0);  // data never read: the close resets
  EXPECT_EQ(recv(p.client, std::string(8, '\0').data(), 8, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNRESET));
  closesocket(p.client);
  closesocket(listener);
}

TEST_F(Winsock, ShutdownRefusesFurtherTransfersOnThatSide) {
  SOCKET listener = Listen();
  Pair p = Connect(listener);
  ASSERT_EQ(shutdown(p.client, SD_SEND), 0);
  EXPECT_EQ(send(p.client, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAESHUTDOWN));
  EXPECT_EQ(Receive(p.server, 4), "");
  ASSERT_EQ(send(p.server, "ok", 2, 0), 2);
  EXPECT_EQ(Receive(p.client, 4), "ok");
  ASSERT_EQ(shutdown(p.client, SD_RECEIVE), 0);
  EXPECT_EQ(recv(p.client, std::string(4, '\0').data(), 4, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAESHUTDOWN));
  EXPECT_EQ(shutdown(p.client, 7), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEINVAL));
  for (SOCKET s : {p.client, p.server, listener}) closesocket(s);
}

TEST_F(Winsock, SelectTimesOutEmptyAndReportsReadySockets) {
  SOCKET listener = Listen();
  Pair p = Connect(listener);
  fd_set read, write, except;
  FD_ZERO(&read);
  FD_ZERO(&except);
  FD_SET(p.client, &read);
  FD_SET(p.server, &read);
  FD_SET(p.client, &except);
  timeval shortWait{0, 20000};
  EXPECT_EQ(select(0, &read, nullptr, &except, &shortWait), 0);
  EXPECT_EQ(read.fd_count, 0u);
  EXPECT_EQ(except.fd_count, 0u);

  ASSERT_EQ(send(p.server, "z", 1, 0), 1);
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_SET(p.client, &read);
  FD_SET(p.server, &read);
  FD_SET(p.client, &write);
  timeval longWait{10, 0};
  EXPECT_EQ(select(0, &read, &write, nullptr, &longWait), 2);
  EXPECT_TRUE(FD_ISSET(p.client, &read));
  EXPECT_FALSE(FD_ISSET(p.server, &read));
  EXPECT_TRUE(FD_ISSET(p.client, &write));

  // A pending connection makes a listener readable.
  SOCKET waiting = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(PortOf(listener));
  ASSERT_EQ(connect(waiting, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  EXPECT_TRUE(ReadableWithin(listener, 10));
  for (SOCKET s : {p.client, p.server, listener, waiting}) closesocket(s);
}

TEST_F(Winsock, SelectRefusesEmptySetsAndForeignSockets) {
  fd_set read;
  FD_ZERO(&read);
  timeval none{0, 0};
  EXPECT_EQ(select(0, &read, nullptr, nullptr, &none), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEINVAL));
  FD_SET(static_cast<SOCKET>(0), &read);  // standard input: a descriptor, not one of our sockets
  EXPECT_EQ(select(0, &read, nullptr, nullptr, &none), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
}

TEST_F(Winsock, SelectHandlesADescriptorAbove1024) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 1200) {
    limit.rlim_cur = limit.rlim_max < 1200 ? limit.rlim_max : 1200;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit " << limit.rlim_cur;
  // Fill the low descriptors so the next sockets land above 1024.
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  std::vector<int> fillers;
  for (int fd = dup(null); fd >= 0 && fd <= 1030; fd = dup(null)) fillers.push_back(fd);
  SOCKET listener = Listen();
  Pair p = Connect(listener);
  for (int fd : fillers) close(fd);
  close(null);
  ASSERT_GT(p.server, 1024u);
  ASSERT_EQ(send(p.client, "high", 4, 0), 4);
  EXPECT_TRUE(ReadableWithin(p.server, 10));
  EXPECT_EQ(Receive(p.server, 8), "high");
  for (SOCKET s : {p.client, p.server, listener}) closesocket(s);
}

TEST_F(Winsock, AListenerRebindsItsPortRightAfterClose) {
  SOCKET listener = Listen();
  const u_short port = PortOf(listener);
  Pair p = Connect(listener);
  ASSERT_EQ(send(p.server, "bye", 3, 0), 3);
  closesocket(p.server);  // the server side closes first and keeps the port in TIME_WAIT
  EXPECT_EQ(Receive(p.client, 8), "bye");
  closesocket(p.client);
  closesocket(listener);

  SOCKET again = Listen(port);
  EXPECT_EQ(PortOf(again), port);
  // A second listener on a port in use is still refused.
  SOCKET rival = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(bind(rival, reinterpret_cast<sockaddr*>(&a), sizeof(a)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEADDRINUSE));
  closesocket(rival);
  closesocket(again);
}

TEST_F(Winsock, OptionsRoundTripInWindowsUnits) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  auto get = [s](int level, int name) {
    DWORD value = 0xDEAD;
    int length = sizeof(value);
    EXPECT_EQ(getsockopt(s, level, name, reinterpret_cast<char*>(&value), &length), 0) << name;
    EXPECT_EQ(length, 4);
    return value;
  };
  auto set = [s](int level, int name, DWORD value) {
    return setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof(value));
  };
  EXPECT_EQ(get(SOL_SOCKET, SO_REUSEADDR), 0u);
  struct Case {
    int level, name;
    DWORD value;
  };
  const Case cases[] = {
      {SOL_SOCKET, SO_REUSEADDR, 1}, {SOL_SOCKET, SO_KEEPALIVE, 1}, {IPPROTO_TCP, TCP_NODELAY, 1},
      {SOL_SOCKET, SO_RCVBUF, 65536}, {SOL_SOCKET, SO_SNDBUF, 32768}, {SOL_SOCKET, SO_RCVTIMEO, 1500},
      {SOL_SOCKET, SO_SNDTIMEO, 250},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set(c.level, c.name, c.value), 0) << c.name;
    EXPECT_EQ(get(c.level, c.name), c.value) << c.name;
  }
  const linger on{1, 5};
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&on), sizeof(on)), 0);
  linger got{};
  int length = sizeof(got);
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&got), &length), 0);
  EXPECT_EQ(got.l_onoff, 1);
  EXPECT_EQ(got.l_linger, 5);

  struct Refusal {
    int level, name, length;
    DWORD error;
  };
  const Refusal refusals[] = {
      {SOL_SOCKET, 0x7777, 4, WSAENOPROTOOPT},
      {0x1234, SO_KEEPALIVE, 4, WSAEINVAL},
      {SOL_SOCKET, SO_RCVBUF, 2, WSAEFAULT},
  };
  for (const Refusal& r : refusals) {
    DWORD value = 1;
    EXPECT_EQ(setsockopt(s, r.level, r.name, reinterpret_cast<const char*>(&value), r.length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(r.error));
    int getLength = r.length;
    EXPECT_EQ(getsockopt(s, r.level, r.name, reinterpret_cast<char*>(&value), &getLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(r.error));
  }
  closesocket(s);
}

TEST_F(Winsock, BlockingReceiveTimeoutAndNonBlockingMode) {
  SOCKET listener = Listen();
  Pair p = Connect(listener);
  const DWORD timeoutMs = 20;
  ASSERT_EQ(setsockopt(p.client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), 4), 0);
  char byte;
  EXPECT_EQ(recv(p.client, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAETIMEDOUT));

  u_long nonBlocking = 1;
  ASSERT_EQ(ioctlsocket(p.server, FIONBIO, &nonBlocking), 0);
  EXPECT_EQ(recv(p.server, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
  EXPECT_EQ(ioctlsocket(p.server, 0x1234, &nonBlocking), SOCKET_ERROR);

  ASSERT_EQ(ioctlsocket(listener, FIONBIO, &nonBlocking), 0);
  EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
  for (SOCKET s : {p.client, p.server, listener}) closesocket(s);
}

TEST_F(Winsock, NonBlockingConnectReportsCompletionAndRefusalThroughSelect) {
  SOCKET listener = Listen();
  const u_short open = PortOf(listener);
  SOCKET gone = Listen();
  const u_short closed = PortOf(gone);
  closesocket(gone);  // nobody listens on this port any more

  struct Case {
    u_short port;
    bool connects;
  };
  for (const Case& c : {Case{open, true}, Case{closed, false}}) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    u_long nonBlocking = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &nonBlocking), 0);
    sockaddr_in a = Loopback(c.port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == SOCKET_ERROR) {
      ASSERT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
    }
    fd_set write, except;
    FD_ZERO(&write);
    FD_ZERO(&except);
    FD_SET(s, &write);
    FD_SET(s, &except);
    timeval wait{10, 0};
    EXPECT_EQ(select(0, nullptr, &write, &except, &wait), 1) << c.port;
    EXPECT_EQ(FD_ISSET(s, &write) != 0, c.connects);
    EXPECT_EQ(FD_ISSET(s, &except) != 0, !c.connects);
    closesocket(s);
  }
  // A blocking connect to the closed port is refused outright.
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(closed);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNREFUSED));
  closesocket(s);
  closesocket(listener);
}

// A program that names no peer (address 0) connects nowhere, even with a listener on this
// machine's every address, which Linux would take it to mean.
TEST_F(Winsock, AConnectToTheUnspecifiedAddressIsRefused) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0) << WSAGetLastError();
  ASSERT_EQ(listen(listener, SOMAXCONN), 0);
  const u_short port = PortOf(listener);
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  struct Case {
    const char* what;
    int family;
    const sockaddr* address;
    int length;
  };
  const Case cases[] = {{"0.0.0.0", AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof(v4)},
                        {"::", AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof(v6)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SOCKET client = socket(c.family, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(client, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_EQ(connect(client, c.address, c.length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEADDRNOTAVAIL));
    EXPECT_EQ(closesocket(client), 0);
  }
  EXPECT_EQ(closesocket(listener), 0);
}

TEST_F(Winsock, CallsRefuseWhatIsNotASocketOrAShortAddress) {
  char byte = 0;
  EXPECT_EQ(send(static_cast<SOCKET>(1), &byte, 1, 0), SOCKET_ERROR);  // stdout is no socket of ours
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a) - 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEFAULT));
  EXPECT_EQ(socket(AF_INET, 99, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAESOCKTNOSUPPORT));
  EXPECT_EQ(socket(99, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEAFNOSUPPORT));
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));
}

TEST(WinsockText, AddressTextAndByteOrder) {
  struct Case {
    const char* text;
    ULONG hostOrder;
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001},  {"192.168.1.254", 0xC0A801FE}, {"0x7f.1", 0x7F000001},
      {"10.0.258", 0x0A000102},   {"017.0.0.1", 0x0F000001},     {"1", 0x00000001},
      {"0", 0x00000000},
  };
  for (const Case& c : cases) EXPECT_EQ(ntohl(inet_addr(c.text)), c.hostOrder) << c.text;
  const char* invalid[] = {"", "1.2.3.4.5", "256.1.1.1", "1.2.3.256", "1..2", "1.2.3.", "a.b.c.d",
                           "08.1.1.1", "1.2.3.4 ", "99999999999"};
  for (const char* text : invalid) EXPECT_EQ(inet_addr(text), INADDR_NONE) << text;
  in_addr address;
  address.s_addr = inet_addr("10.20.30.40");
  EXPECT_STREQ(inet_ntoa(address), "10.20.30.40");
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(htonl(0x12345678u), 0x78563412u);
}

TEST(WinsockText, FdSetMacrosKeepWindowsSemantics) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(5, &set);
  FD_SET(5, &set);
  FD_SET(9, &set);
  EXPECT_EQ(set.fd_count, 2u);
  FD_CLR(5, &set);
  EXPECT_EQ(set.fd_count, 1u);
  EXPECT_FALSE(FD_ISSET(5, &set));
  EXPECT_TRUE(FD_ISSET(9, &set));
  for (SOCKET s = 100; s < 200; ++s) FD_SET(s, &set);
  EXPECT_EQ(set.fd_count, static_cast<u_int>(FD_SETSIZE));
}

std::vector<sockaddr_in> Resolve(const char16_t* node, const char16_t* service, int family, INT* error) {
  ADDRINFOW hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  PADDRINFOW list = nullptr;
  *error = GetAddrInfoW(node, service, &hints, &list);
  std::vector<sockaddr_in> v4;
  for (ADDRINFOW* ai = list; ai != nullptr; ai = ai->ai_next) {
    EXPECT_EQ(ai->ai_socktype, SOCK_STREAM);
    if (ai->ai_family == AF_INET) {
      EXPECT_EQ(ai->ai_addrlen, sizeof(sockaddr_in));
      v4.push_back(*reinterpret_cast<sockaddr_in*>(ai->ai_addr));
    } else {
      EXPECT_EQ(ai->ai_family, AF_INET6);
      EXPECT_EQ(ai->ai_addrlen, sizeof(sockaddr_in6));
      const auto* in6 = reinterpret_cast<sockaddr_in6*>(ai->ai_addr);
      EXPECT_EQ(in6->sin6_family, AF_INET6);
      EXPECT_EQ(in6->sin6_addr.u.Byte[15], 1);  // ::1
    }
  }
  FreeAddrInfoW(list);
  return v4;
}

TEST_F(Winsock, GetAddrInfoResolvesLoopbackNames) {
  for (const char16_t* name : {u"127.0.0.1", u"localhost"}) {
    INT error = -1;
    const std::vector<sockaddr_in> found = Resolve(name, u"8080", AF_INET, &error);
    ASSERT_EQ(error, 0);
    ASSERT_FALSE(found.empty());
    for (const sockaddr_in& a : found) {
      EXPECT_EQ(a.sin_family, AF_INET);
      EXPECT_EQ(a.sin_port, htons(8080));
      EXPECT_EQ(a.sin_addr.S_un.S_un_b.s_b1, 127);
    }
  }
  INT error = -1;
  Resolve(u"localhost", nullptr, AF_UNSPEC, &error);  // checks every address is loopback
  EXPECT_EQ(error, 0);
  Resolve(u"not-an-address", nullptr, AF_INET, &error);
  EXPECT_NE(error, 0);

  ADDRINFOW numeric{};
  numeric.ai_flags = AI_NUMERICHOST;
  PADDRINFOW list = nullptr;
  EXPECT_EQ(GetAddrInfoW(u"localhost", nullptr, &numeric, &list), static_cast<INT>(WSAHOST_NOT_FOUND));
  EXPECT_EQ(list, nullptr);
  numeric.ai_flags = 0x40000000;
  EXPECT_EQ(GetAddrInfoW(u"127.0.0.1", nullptr, &numeric, &list), static_cast<INT>(WSAEINVAL));
  EXPECT_EQ(GetAddrInfoW(nullptr, nullptr, nullptr, &list), static_cast<INT>(WSAHOST_NOT_FOUND));
  const WCHAR unpaired[] = {0xD800, 0};
  EXPECT_EQ(GetAddrInfoW(unpaired, nullptr, nullptr, &list), static_cast<INT>(WSAEINVAL));
}

TEST_F(Winsock, GetNameInfoGivesNumericText) {
  sockaddr_in a = Loopback(4321);
  WCHAR host[NI_MAXHOST];
  WCHAR service[NI_MAXSERV];
  ASSERT_EQ(GetNameInfoW(reinterpret_cast<sockaddr*>(&a), sizeof(a), host, NI_MAXHOST, service, NI_MAXSERV,
                         NI_NUMERICHOST | NI_NUMERICSERV),
            0);
  EXPECT_EQ(std::u16string(host), u"127.0.0.1");
  EXPECT_EQ(std::u16string(service), u"4321");
  WCHAR tiny[4];
  EXPECT_EQ(GetNameInfoW(reinterpret_cast<sockaddr*>(&a), sizeof(a), tiny, 4, nullptr, 0, NI_NUMERICHOST),
            static_cast<INT>(WSAEFAULT));
  EXPECT_EQ(GetNameInfoW(reinterpret_cast<sockaddr*>(&a), sizeof(a) - 2, host, NI_MAXHOST, nullptr, 0,
                         NI_NUMERICHOST),
            static_cast<INT>(WSAEFAULT));
}

}  // namespace
