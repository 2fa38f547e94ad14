// A hostile peer for a listening link: a plain TCP client that brings the link up with its own
// link information and then writes whatever units a test crafts, byte for byte, and reads the
// packets the link sends back. It plays the role-clear side, so its master requests go to the
// link's slave connection (index 1 on the link's side is its master, 2 its slave).
//
// Every read waits for at most the test deadline (real time); a peer that closed is told apart from one that
// is merely silent.
#pragma once

#include <vector>

#include "lib/tdftapix/tdft_packet.h"
#include "testkit/socket_test_support.h"

namespace tdft_test {

// Connection indices of a listening (role set) link.
constexpr BYTE kListenerMasterIndex = 1;
constexpr BYTE kListenerSlaveIndex = 2;

struct RawPacket {
  TDFT_PACKET_HEADER header{};
  std::vector<BYTE> payload;
};

enum class RawRead { kPacket, kClosed, kSilent };

// A request header on `connection` and `channel` with its pad computed for `payloadLength`.
TDFT_PACKET_HEADER RawRequest(BYTE connection, BYTE channel, BYTE operationCode, ULONG payloadLength);

// The header (taken as it is, whatever lengths it announces) and the payload, zero-filled to whole
// units: a well-formed packet when the header announces the payload.
std::vector<BYTE> RawUnits(const TDFT_PACKET_HEADER& header, const std::vector<BYTE>& payload);

// WinSock stays started for the peer whatever the link's own sockets do.
class RawTestPeer : private kq_test::ScopedWinsock {
 public:
  static constexpr ULONGLONG kLinkId = 0x0000700000000001ull;

  // Connects to 127.0.0.1:port once the link listens.
  explicit RawTestPeer(USHORT port);

  bool Connected() const { return m_client.connected; }
  // Sends a role-clear link information and reads the answer; true when it is success.
  bool Handshake();
  bool SendBytes(const std::vector<BYTE>& bytes) { return m_client.SendAll(bytes); }
  bool Send(const TDFT_PACKET_HEADER& header, const std::vector<BYTE>& payload) {
    return SendBytes(RawUnits(header, payload));
  }
  // The next whole packet the link sent into `packet`.
  RawRead Next(RawPacket& packet);
  // Later reads are silent once `ms` of the platform clock pass without data (until then, the
  // test deadline in real time, however fast that clock runs).
  void SetReadTimeout(DWORD ms) { m_client.SetReceiveTimeout(ms); }
  void Close() { m_client.Close(); }

 private:
  // kPacket once at least `length` bytes are pending.
  RawRead Gather(size_t length);

  kq_test::PlainClient m_client;
  std::vector<BYTE> m_pending;
};

}  // namespace tdft_test
