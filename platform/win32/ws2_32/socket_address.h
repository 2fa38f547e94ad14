// Conversion between Windows socket addresses (sockaddr_in, sockaddr_in6, with Windows' family
// values) and the neutral addresses of the Linux side.
#pragma once

#include "host_socket.h"
#include "winsock.h"

namespace platform::ws2 {

// The Windows family value for a neutral family, and back (Unspecified for others).
int WindowsFamily(host::Family family);
host::Family HostFamily(int windowsFamily);
// Bytes a Windows address of `family` takes; 0 for families not supported.
int AddressLength(host::Family family);

// 0, or the WSA code: WSAEFAULT for a null or short buffer, WSAEAFNOSUPPORT for another family.
DWORD FromWindows(const sockaddr* name, int namelen, host::Address& out);
// Writes `address` into name[*namelen] and sets *namelen; WSAEFAULT when it does not fit.
DWORD ToWindows(const host::Address& address, sockaddr* name, int* namelen);

}  // namespace platform::ws2
