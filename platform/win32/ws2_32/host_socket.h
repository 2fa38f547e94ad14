// The Linux side of the sockets layer: each call here is one Linux socket call, taking and giving
// neutral types so that no file needs both the Linux and the Windows socket declarations.
// Failures return -1 with errno set, as the Linux calls do; name resolution returns WSA codes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::ws2::host {

enum class Family { Unspecified, V4, V6 };

// A socket address; port and address bytes in network order (4 bytes used for V4).
struct Address {
  Family family = Family::Unspecified;
  uint16_t port = 0;
  uint8_t bytes[16] = {};
  uint32_t flowInfo = 0;
  uint32_t scopeId = 0;
};

struct MessageFlags {
  bool outOfBand = false, peek = false, dontRoute = false, waitAll = false;
};

enum class Option { ReuseAddress, KeepAlive, NoDelay, ReceiveBuffer, SendBuffer };

// Close-on-exec; a stream socket also gets SO_REUSEADDR so that a listener can bind again at once
// while old connections on its port wait out TIME_WAIT (Linux still refuses two listeners).
int OpenSocket(Family family, int type, int protocol);
int Close(int fd);
int Bind(int fd, const Address& address);
int Listen(int fd, int backlog);
int Accept(int fd, Address* peer, bool nonBlocking);
int Connect(int fd, const Address& address);
// Sends never raise SIGPIPE. Both retry when a signal interrupts them.
ptrdiff_t Send(int fd, const void* buf, size_t len, MessageFlags flags);
ptrdiff_t Receive(int fd, void* buf, size_t len, MessageFlags flags);
// how: 0 receive, 1 send, 2 both.
int Shutdown(int fd, int how);
int PeerName(int fd, Address& out);
int LocalName(int fd, Address& out);
int SetNonBlocking(int fd, bool nonBlocking);

int SetIntOption(int fd, Option option, int value);
int GetIntOption(int fd, Option option, int& value);
// A zero timeout means none.
int SetTimeout(int fd, bool receive, std::chrono::nanoseconds timeout);
int SetLinger(int fd, bool on, int seconds);
int GetLinger(int fd, bool& on, int& seconds);

struct PollEntry {
  int fd = -1;
  bool wantRead = false, wantWrite = false, wantExcept = false;
  bool readable = false, writable = false, exceptional = false;
};
// Waits until some entry is ready or the real timeout passes (none: wait without end). Returns
// the number of ready entries, or -1.
int Poll(std::vector<PollEntry>& entries, std::optional<std::chrono::nanoseconds> timeout);

struct ResolveHints {
  Family family = Family::Unspecified;
  int socketType = 0;
  int protocol = 0;
  bool passive = false, canonicalName = false, numericHost = false, numericService = false;
};
struct Resolved {
  Address address;
  int socketType = 0;
  int protocol = 0;
  std::string canonicalName;
};
// 0 or the WSA code for the failure.
DWORD Resolve(const char* node, const char* service, const ResolveHints& hints, std::vector<Resolved>& out);

struct NameFlags {
  bool noFqdn = false, numericHost = false, nameRequired = false, numericService = false, datagram = false;
};
DWORD NameOf(const Address& address, NameFlags flags, std::string* host, std::string* service);

}  // namespace platform::ws2::host
