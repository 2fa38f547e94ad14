#include "socket_address.h"

#include <cstring>

namespace platform::ws2 {

int WindowsFamily(host::Family family) {
  switch (family) {
    case host::Family::V4: return AF_INET;
    case host::Family::V6: return AF_INET6;
    default: return AF_UNSPEC;
  }
}

host::Family HostFamily(int windowsFamily) {
  if (windowsFamily == AF_INET) return host::Family::V4;
  if (windowsFamily == AF_INET6) return host::Family::V6;
  return host::Family::Unspecified;
}

int AddressLength(host::Family family) {
  switch (family) {
    case host::Family::V4: return sizeof(sockaddr_in);
    case host::Family::V6: return sizeof(sockaddr_in6);
    default: return 0;
  }
}

DWORD FromWindows(const sockaddr* name, int namelen, host::Address& out) {
  if (name == nullptr || namelen < static_cast<int>(sizeof(ADDRESS_FAMILY))) return WSAEFAULT;
  const host::Family family = HostFamily(name->sa_family);
  if (family == host::Family::Unspecified) return WSAEAFNOSUPPORT;
  if (namelen < AddressLength(family)) return WSAEFAULT;
  out = host::Address{};
  out.family = family;
  if (family == host::Family::V4) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(name);
    out.port = in->sin_port;
    std::memcpy(out.bytes, &in->sin_addr, 4);
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(name);
    out.port = in6->sin6_port;
    out.flowInfo = in6->sin6_flowinfo;
    std::memcpy(out.bytes, &in6->sin6_addr, 16);
    out.scopeId = in6->sin6_scope_id;
  }
  return 0;
}

DWORD ToWindows(const host::Address& address, sockaddr* name, int* namelen) {
  const int length = AddressLength(address.family);
  if (name == nullptr || namelen == nullptr || *namelen < length || length == 0) return WSAEFAULT;
  std::memset(name, 0, length);
  if (address.family == host::Family::V4) {
    auto* in = reinterpret_cast<sockaddr_in*>(name);
    in->sin_family = AF_INET;
    in->sin_port = address.port;
    std::memcpy(&in->sin_addr, address.bytes, 4);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(name);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = address.port;
    in6->sin6_flowinfo = address.flowInfo;
    std::memcpy(&in6->sin6_addr, address.bytes, 16);
    in6->sin6_scope_id = address.scopeId;
  }
  *namelen = length;
  return 0;
}

}  // namespace platform::ws2
