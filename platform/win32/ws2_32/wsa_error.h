// WinSock error codes: the one table from Linux errno values to WSA codes, and the thread's
// WinSock last error (which is the thread's Win32 last error, as on Windows).
#pragma once

#include "../../base/windows_types.h"

namespace platform::ws2 {

// The WSA code for a Linux errno value from a socket call; WSAEINVAL for values without one.
DWORD WsaErrorFromErrno(int error);

// Records `error` as the thread's last error and returns SOCKET_ERROR (-1), for `return Fail(..)`.
int Fail(DWORD error);
// The same with the WSA code for the current errno.
int FailFromErrno();

}  // namespace platform::ws2
