#include "lib/tdftapix/tests/raw_test_peer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "lib/tdftapix/tdft_physical_connection.h"
#include "platform/base/platform_clock.h"

namespace tdft_test {

namespace {

// Longer than any packet a link sends in these tests: a header announcing more is not followed.
constexpr ULONGLONG kLongestPacket = 64ull << 20;
// The first channel of a role-clear control connection.
constexpr BYTE kControlChannel = 125;
// The longest finite socket timeout.
constexpr double kLongestTimeoutMs = 0xFFFFFFFE;

// A socket's timeout runs on the platform clock, which a test may run many times as fast: the
// test deadline is real time, however fast that clock.
DWORD DeadlineInPlatformTime() {
  const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(kq_test::kDeadline).count();
  return static_cast<DWORD>(std::min(static_cast<double>(realMs) * platform::PlatformClock::TimeScale(), kLongestTimeoutMs));
}

}  // namespace

TDFT_PACKET_HEADER RawRequest(BYTE connection, BYTE channel, BYTE operationCode, ULONG payloadLength) {
  TDFT_PACKET_HEADER header{};
  header.Magic = TDFT_PACKET_MAGIC;
  header.ConnectionIndex = connection;
  header.Channel = channel;
  header.OperationCode = operationCode;
  header.SenderLinkId = RawTestPeer::kLinkId;
  header.PayloadLength = payloadLength;
  header.PadLength = TdftPadLength(payloadLength);
  return header;
}

std::vector<BYTE> RawUnits(const TDFT_PACKET_HEADER& header, const std::vector<BYTE>& payload) {
  const size_t length = (TDFT_HEADER_SIZE + payload.size() + TDFT_PACKET_UNIT - 1) / TDFT_PACKET_UNIT * TDFT_PACKET_UNIT;
  std::vector<BYTE> bytes(length);
  std::memcpy(bytes.data(), &header, sizeof(header));
  if (!payload.empty()) std::memcpy(bytes.data() + sizeof(header), payload.data(), payload.size());
  return bytes;
}

RawTestPeer::RawTestPeer(USHORT port) : m_client(port) { m_client.SetReceiveTimeout(DeadlineInPlatformTime()); }

bool RawTestPeer::Handshake() {
  TDFT_LINK_INFO info{};
  info.Version = TDFT_LINK_INFO_VERSION;
  info.Role = 0;
  info.Flags = TDFT_LINK_FLAG_FINAL_RESPONSE;
  std::memcpy(info.ComputerName, u"RAWPEER", sizeof(u"RAWPEER"));
  info.LinkId = kLinkId;
  std::vector<BYTE> payload(sizeof(info));
  std::memcpy(payload.data(), &info, sizeof(info));
  if (!Send(RawRequest(0, kControlChannel, TDFT_OP_LINK_INFO, sizeof(info)), payload)) return false;
  RawPacket answer;
  return Next(answer) == RawRead::kPacket && answer.header.OperationCode == (TDFT_OP_LINK_INFO | TDFT_OP_RESPONSE) &&
         answer.header.Channel == kControlChannel && answer.header.RpCode == TDFT_RPCODE_SUCCESS;
}

RawRead RawTestPeer::Gather(size_t length) {
  while (m_pending.size() < length) {
    std::vector<BYTE> more;
    const int r = m_client.ReceiveSome(more);
    if (r == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT) return RawRead::kSilent;
    if (r <= 0) return RawRead::kClosed;
    m_pending.insert(m_pending.end(), more.begin(), more.end());
  }
  return RawRead::kPacket;
}

RawRead RawTestPeer::Next(RawPacket& packet) {
  packet = {};
  const RawRead first = Gather(TDFT_PACKET_UNIT);
  if (first != RawRead::kPacket) return first;
  std::memcpy(&packet.header, m_pending.data(), sizeof(packet.header));
  const ULONGLONG length = TdftPacketLength(packet.header);
  if (length % TDFT_PACKET_UNIT != 0 || length > kLongestPacket) return RawRead::kClosed;  // not a packet to follow
  const RawRead rest = Gather(static_cast<size_t>(length));
  if (rest != RawRead::kPacket) return rest;
  const auto payload = m_pending.begin() + TDFT_HEADER_SIZE;
  packet.payload.assign(payload, payload + packet.header.PayloadLength);
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(length));
  return RawRead::kPacket;
}

}  // namespace tdft_test
