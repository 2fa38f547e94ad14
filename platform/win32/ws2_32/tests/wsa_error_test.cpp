#include "platform/win32/ws2_32/wsa_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/winerror.h"

namespace {

TEST(WsaError, ErrnoValuesMapToTheirWinsockCodes) {
  struct Case {
    int error;
    DWORD wsa;
  };
  const Case cases[] = {
      {EWOULDBLOCK, WSAEWOULDBLOCK}, {EAGAIN, WSAEWOULDBLOCK},       {EINPROGRESS, WSAEWOULDBLOCK},
      {ECONNRESET, WSAECONNRESET},   {EPIPE, WSAECONNRESET},         {ECONNREFUSED, WSAECONNREFUSED},
      {ECONNABORTED, WSAECONNABORTED}, {EADDRINUSE, WSAEADDRINUSE},  {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
      {ENOTCONN, WSAENOTCONN},       {EISCONN, WSAEISCONN},          {ETIMEDOUT, WSAETIMEDOUT},
      {EBADF, WSAENOTSOCK},          {ENOTSOCK, WSAENOTSOCK},        {EMFILE, WSAEMFILE},
      {ENOBUFS, WSAENOBUFS},         {ENOMEM, WSAENOBUFS},           {EAFNOSUPPORT, WSAEAFNOSUPPORT},
      {ENOPROTOOPT, WSAENOPROTOOPT}, {EHOSTUNREACH, WSAEHOSTUNREACH}, {ENETUNREACH, WSAENETUNREACH},
      {EALREADY, WSAEALREADY},       {EMSGSIZE, WSAEMSGSIZE},        {EINTR, WSAEINTR},
      {EACCES, WSAEACCES},           {EFAULT, WSAEFAULT},            {EINVAL, WSAEINVAL},
      {ENOENT, WSAEINVAL},  // no socket meaning: the general code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ws2::WsaErrorFromErrno(c.error), c.wsa) << "errno " << c.error;
  }
}

}  // namespace
