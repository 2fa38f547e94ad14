// Name resolution with UTF-16 names: GetAddrInfoW, FreeAddrInfoW and GetNameInfoW.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "host_socket.h"
#include "socket_address.h"
#include "socket_registry.h"
#include "winsock.h"
#include "wsa_error.h"

using namespace platform::ws2;

namespace {

constexpr int kKnownAddressFlags = AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST | AI_NUMERICSERV;
constexpr int kKnownNameFlags = NI_NOFQDN | NI_NUMERICHOST | NI_NAMEREQD | NI_NUMERICSERV | NI_DGRAM;

// Returns the failure both ways Windows does: as the result and as the last error.
INT Refuse(DWORD error) {
  Fail(error);
  return static_cast<INT>(error);
}

bool Narrow(PCWSTR text, std::string& out) {
  return platform::Utf16ToUtf8(std::u16string_view(text), out);
}

DWORD HintsFrom(const ADDRINFOW* hints, host::ResolveHints& out) {
  if (hints == nullptr) return 0;
  if ((hints->ai_flags & ~kKnownAddressFlags) != 0) return WSAEINVAL;
  if (hints->ai_family != AF_UNSPEC && hints->ai_family != AF_INET && hints->ai_family != AF_INET6) {
    return WSAEAFNOSUPPORT;
  }
  out.family = HostFamily(hints->ai_family);
  out.socketType = hints->ai_socktype;
  out.protocol = hints->ai_protocol;
  out.passive = hints->ai_flags & AI_PASSIVE;
  out.canonicalName = hints->ai_flags & AI_CANONNAME;
  out.numericHost = hints->ai_flags & AI_NUMERICHOST;
  out.numericService = hints->ai_flags & AI_NUMERICSERV;
  return 0;
}

// One node with its address and canonical name in the same allocation, freed by FreeAddrInfoW.
struct Node {
  ADDRINFOW info;
  sockaddr_storage address;
  WCHAR name[1];
};

ADDRINFOW* NewNode(const host::Resolved& r, int flags) {
  std::u16string canonical;
  if (!r.canonicalName.empty() && !platform::Utf8ToUtf16(r.canonicalName, canonical)) canonical.clear();
  const size_t bytes = sizeof(Node) + canonical.size() * sizeof(WCHAR);
  void* block = ::operator new(bytes, std::nothrow);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, bytes);
  Node* node = static_cast<Node*>(block);
  int length = sizeof(node->address);
  ToWindows(r.address, reinterpret_cast<sockaddr*>(&node->address), &length);
  node->info.ai_flags = flags;
  node->info.ai_family = WindowsFamily(r.address.family);
  node->info.ai_socktype = r.socketType;
  node->info.ai_protocol = r.protocol;
  node->info.ai_addrlen = static_cast<size_t>(length);
  node->info.ai_addr = reinterpret_cast<sockaddr*>(&node->address);
  if (!r.canonicalName.empty()) {
    std::memcpy(node->name, canonical.data(), canonical.size() * sizeof(WCHAR));
    node->info.ai_canonname = node->name;
  }
  return &node->info;
}

// Copies `text` with its terminator into buffer[size]; WSAEFAULT when it does not fit.
DWORD CopyOut(const std::string& text, PWCHAR buffer, DWORD size) {
  std::u16string wide;
  if (!platform::Utf8ToUtf16(text, wide)) return WSANO_RECOVERY;
  if (wide.size() + 1 > size) return WSAEFAULT;
  platform::CopyText(buffer, size, wide);
  return 0;
}

}  // namespace

extern "C" INT WINAPI GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult) {
  if (ppResult == nullptr) return Refuse(WSAEFAULT);
  *ppResult = nullptr;
  if (!WinsockStarted()) return Refuse(WSANOTINITIALISED);
  if (pNodeName == nullptr && pServiceName == nullptr) return Refuse(WSAHOST_NOT_FOUND);
  host::ResolveHints hints;
  if (DWORD e = HintsFrom(pHints, hints)) return Refuse(e);
  std::string node, service;
  if ((pNodeName != nullptr && !Narrow(pNodeName, node)) || (pServiceName != nullptr && !Narrow(pServiceName, service))) {
    return Refuse(WSAEINVAL);
  }
  std::vector<host::Resolved> results;
  const DWORD error = host::Resolve(pNodeName ? node.c_str() : nullptr, pServiceName ? service.c_str() : nullptr,
                                    hints, results);
  if (error != 0) return Refuse(error);
  ADDRINFOW* head = nullptr;
  ADDRINFOW** tail = &head;
  for (const host::Resolved& r : results) {
    ADDRINFOW* node = NewNode(r, pHints ? pHints->ai_flags : 0);
    if (node == nullptr) {
      FreeAddrInfoW(head);
      return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
    *tail = node;
    tail = &node->ai_next;
  }
  *ppResult = head;
  return 0;
}

extern "C" void WINAPI FreeAddrInfoW(PADDRINFOW pAddrInfo) {
  while (pAddrInfo != nullptr) {
    ADDRINFOW* next = pAddrInfo->ai_next;
    ::operator delete(reinterpret_cast<Node*>(pAddrInfo));
    pAddrInfo = next;
  }
}

extern "C" INT WINAPI GetNameInfoW(const SOCKADDR* pSockaddr, int SockaddrLength, PWCHAR pNodeBuffer, DWORD NodeBufferSize,
                            PWCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) {
  if (!WinsockStarted()) return Refuse(WSANOTINITIALISED);
  if ((Flags & ~kKnownNameFlags) != 0) return Refuse(WSAEINVAL);
  if ((pNodeBuffer == nullptr || NodeBufferSize == 0) && (pServiceBuffer == nullptr || ServiceBufferSize == 0)) {
    return Refuse(WSANO_DATA);
  }
  host::Address address;
  if (DWORD e = FromWindows(pSockaddr, SockaddrLength, address)) return Refuse(e);
  host::NameFlags flags;
  flags.noFqdn = Flags & NI_NOFQDN;
  flags.numericHost = Flags & NI_NUMERICHOST;
  flags.nameRequired = Flags & NI_NAMEREQD;
  flags.numericService = Flags & NI_NUMERICSERV;
  flags.datagram = Flags & NI_DGRAM;
  const bool wantHost = pNodeBuffer != nullptr && NodeBufferSize > 0;
  const bool wantService = pServiceBuffer != nullptr && ServiceBufferSize > 0;
  std::string hostName, serviceName;
  if (DWORD e = host::NameOf(address, flags, wantHost ? &hostName : nullptr, wantService ? &serviceName : nullptr)) {
    return Refuse(e);
  }
  if (wantHost) {
    if (DWORD e = CopyOut(hostName, pNodeBuffer, NodeBufferSize)) return Refuse(e);
  }
  if (wantService) {
    if (DWORD e = CopyOut(serviceName, pServiceBuffer, ServiceBufferSize)) return Refuse(e);
  }
  return 0;
}
