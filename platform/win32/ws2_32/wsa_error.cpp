#include "wsa_error.h"

#include <cerrno>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"

namespace platform::ws2 {

namespace {

struct ErrnoMapping {
  int error;
  DWORD wsa;
};

// EINPROGRESS is what Linux reports for a non-blocking connect under way; Windows reports
// WSAEWOULDBLOCK. EPIPE (the peer is gone) is WSAECONNRESET; a send after our own shutdown is
// told apart before this table is consulted. EBADF on a descriptor is "not a socket".
constexpr ErrnoMapping kErrnoMappings[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};
static_assert(EWOULDBLOCK == EAGAIN, "one entry covers both");

}  // namespace

DWORD WsaErrorFromErrno(int error) {
  for (const ErrnoMapping& m : kErrnoMappings) {
    if (m.error == error) return m.wsa;
  }
  return WSAEINVAL;
}

int Fail(DWORD error) {
  SetLastError(error);
  return -1;
}

int FailFromErrno() { return Fail(WsaErrorFromErrno(errno)); }

}  // namespace platform::ws2
