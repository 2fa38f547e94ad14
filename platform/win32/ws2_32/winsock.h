// Windows Sockets 2 for the system's user-mode code: types, constants and functions with the
// Windows names, values and x64 layouts (SOCKET, sockaddr, sockaddr_in, in_addr, ADDRINFOW,
// fd_set, timeval, linger, WSADATA).
//
// Sockets are Linux sockets underneath. The Linux socket headers (<sys/socket.h>, <netinet/in.h>,
// <netdb.h>, <arpa/inet.h>) declare the same names with other layouts, so they must not be
// included in a file that includes this one. The C library's <sys/types.h>, <sys/select.h> and
// <sys/time.h>, which the C++ library pulls in everywhere, are included here first; after them,
// u_long, fd_set, timeval and the FD_ macros mean the Windows ones. Include this header after
// any other system header.
//
// Functions whose names are also C library functions (socket, bind, connect, send, select ...)
// have C++ linkage, so that they never replace the C library's own functions for the rest of the
// process; the others are extern "C".
#pragma once

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_NETDB_H) || defined(_ARPA_INET_H)
#error "the Linux socket headers declare the Windows socket names differently; include one or the other"
#endif

#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>

#include "../../base/windows_types.h"
#include "../../base/winerror.h"

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
#define u_long ws2_u_long  // 32 bits, unlike the C library's u_long
typedef ULONG ws2_u_long;
typedef UINT_PTR SOCKET;
typedef USHORT ADDRESS_FAMILY;

constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;
constexpr int PF_INET = AF_INET;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDTIMEO = 0x1005;
constexpr int SO_RCVTIMEO = 0x1006;
constexpr int TCP_NODELAY = 0x0001;

constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_DONTROUTE = 0x4;
constexpr int MSG_WAITALL = 0x8;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr int SOMAXCONN = 0x7FFFFFFF;
constexpr LONG FIONBIO = static_cast<LONG>(0x8004667Eu);

constexpr ULONG INADDR_ANY = 0x00000000;
constexpr ULONG INADDR_LOOPBACK = 0x7F000001;
constexpr ULONG INADDR_NONE = 0xFFFFFFFF;

constexpr int AI_PASSIVE = 0x01;
constexpr int AI_CANONNAME = 0x02;
constexpr int AI_NUMERICHOST = 0x04;
constexpr int AI_NUMERICSERV = 0x08;
constexpr int NI_NOFQDN = 0x01;
constexpr int NI_NUMERICHOST = 0x02;
constexpr int NI_NAMEREQD = 0x04;
constexpr int NI_NUMERICSERV = 0x08;
constexpr int NI_DGRAM = 0x10;
constexpr int NI_MAXHOST = 1025;
constexpr int NI_MAXSERV = 32;

struct sockaddr {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
};

struct in_addr {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};
#define s_addr S_un.S_addr

struct sockaddr_in {
  short sin_family;
  USHORT sin_port;
  in_addr sin_addr;
  CHAR sin_zero[8];
};

struct in6_addr {
  union {
    UCHAR Byte[16];
    USHORT Word[8];
  } u;
};

struct sockaddr_in6 {
  ADDRESS_FAMILY sin6_family;
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  in6_addr sin6_addr;
  ULONG sin6_scope_id;
};

struct sockaddr_storage {
  ADDRESS_FAMILY ss_family;
  CHAR ss_pad1[6];
  LONGLONG ss_align;
  CHAR ss_pad2[112];
};

typedef sockaddr SOCKADDR, *PSOCKADDR, *LPSOCKADDR;
typedef sockaddr_in SOCKADDR_IN, *PSOCKADDR_IN;
typedef sockaddr_in6 SOCKADDR_IN6, *PSOCKADDR_IN6;
typedef sockaddr_storage SOCKADDR_STORAGE;
typedef in_addr IN_ADDR;
typedef in6_addr IN6_ADDR;

typedef struct addrinfoW {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  PWSTR ai_canonname;
  sockaddr* ai_addr;
  struct addrinfoW* ai_next;
} ADDRINFOW, *PADDRINFOW;

struct linger {
  u_short l_onoff;
  u_short l_linger;
};
typedef linger LINGER;

// Windows' fd_set and timeval under their Windows names (see the top of this file).
#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define FD_SETSIZE 64
#define fd_set ws2_fd_set
#define timeval ws2_timeval

struct ws2_fd_set {
  u_int fd_count;
  SOCKET fd_array[FD_SETSIZE];
};

struct ws2_timeval {
  LONG tv_sec;
  LONG tv_usec;
};
typedef ws2_timeval TIMEVAL;

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

#ifdef _WIN64
static_assert(sizeof(SOCKET) == 8);
#endif
static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16 && sizeof(in_addr) == 4);
static_assert(offsetof(sockaddr_in, sin_port) == 2 && offsetof(sockaddr_in, sin_addr) == 4);
static_assert(sizeof(sockaddr_in6) == 28 && offsetof(sockaddr_in6, sin6_addr) == 8);
static_assert(sizeof(sockaddr_storage) == 128);
#ifdef _WIN64
static_assert(sizeof(ADDRINFOW) == 48 && offsetof(ADDRINFOW, ai_addrlen) == 16 &&
              offsetof(ADDRINFOW, ai_canonname) == 24 && offsetof(ADDRINFOW, ai_addr) == 32 &&
              offsetof(ADDRINFOW, ai_next) == 40);
#endif
static_assert(sizeof(linger) == 4);
#ifdef _WIN64
static_assert(sizeof(ws2_fd_set) == 520 && offsetof(ws2_fd_set, fd_array) == 8);
#endif
static_assert(sizeof(ws2_timeval) == 8);
#ifdef _WIN64
static_assert(sizeof(WSADATA) == 408 && offsetof(WSADATA, lpVendorInfo) == 8 &&
              offsetof(WSADATA, szDescription) == 16 && offsetof(WSADATA, szSystemStatus) == 273);
#endif

extern "C" {
int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WINAPI WSACleanup();
int WINAPI WSAGetLastError();
void WINAPI WSASetLastError(int iError);
int WINAPI closesocket(SOCKET s);
int WINAPI ioctlsocket(SOCKET s, LONG cmd, u_long* argp);
int WINAPI __WSAFDIsSet(SOCKET fd, fd_set* set);
INT WINAPI GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult);
void WINAPI FreeAddrInfoW(PADDRINFOW pAddrInfo);
INT WINAPI GetNameInfoW(const SOCKADDR* pSockaddr, int SockaddrLength, PWCHAR pNodeBuffer, DWORD NodeBufferSize,
                 PWCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags);
}

SOCKET WINAPI socket(int af, int type, int protocol);
int WINAPI bind(SOCKET s, const sockaddr* name, int namelen);
int WINAPI listen(SOCKET s, int backlog);
SOCKET WINAPI accept(SOCKET s, sockaddr* addr, int* addrlen);
int WINAPI connect(SOCKET s, const sockaddr* name, int namelen);
int WINAPI send(SOCKET s, const char* buf, int len, int flags);
int WINAPI recv(SOCKET s, char* buf, int len, int flags);
int WINAPI shutdown(SOCKET s, int how);
int WINAPI select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);
int WINAPI getpeername(SOCKET s, sockaddr* name, int* namelen);
int WINAPI getsockname(SOCKET s, sockaddr* name, int* namelen);
int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
ULONG WINAPI inet_addr(const char* cp);
char* WINAPI inet_ntoa(in_addr in);

inline u_short WINAPI htons(u_short v) { return static_cast<u_short>((v << 8) | (v >> 8)); }
inline u_short WINAPI ntohs(u_short v) { return htons(v); }
inline u_long WINAPI htonl(u_long v) { return __builtin_bswap32(v); }
inline u_long WINAPI ntohl(u_long v) { return htonl(v); }

inline void ws2_fd_clr(SOCKET fd, fd_set* set) {
  for (u_int i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == fd) {
      for (u_int k = i + 1; k < set->fd_count; ++k) set->fd_array[k - 1] = set->fd_array[k];
      --set->fd_count;
      return;
    }
  }
}

inline void ws2_fd_set_add(SOCKET fd, fd_set* set) {
  for (u_int i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == fd) return;
  }
  if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = fd;
}

#define FD_CLR(fd, set) ws2_fd_clr(static_cast<SOCKET>(fd), (set))
#define FD_SET(fd, set) ws2_fd_set_add(static_cast<SOCKET>(fd), (set))
#define FD_ZERO(set) ((set)->fd_count = 0)
#define FD_ISSET(fd, set) __WSAFDIsSet(static_cast<SOCKET>(fd), (set))
