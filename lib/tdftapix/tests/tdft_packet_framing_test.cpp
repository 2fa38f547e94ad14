#include <gtest/gtest.h>

#include <vector>

#include "lib/tdftapix/tdft_packet_framing.h"
#include "lib/tdftapix/tests/transport_test_support.h"

using namespace tdft_test;

namespace {

constexpr ULONGLONG kLinkId = 0x0000123400005678ull;

struct SizeCase {
  ULONG payload;
  ULONG pad;
  std::vector<ULONG> writes;
};

TEST(TdftWritePacket, PadAndSplitIntoWritesFollowThePayloadSize) {
  const SizeCase cases[] = {
      {0, 992, {1024}},
      {991, 1, {1024}},
      {992, 0, {1024}},
      {993, 1023, {1024, 1024}},
      {4u << 20, 992, {1024, 4095 * 1024, 1024}},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.payload);
    StreamSocket socket;
    BYTE sendBuffer[TDFT_SEND_BUFFER_SIZE];
    const std::vector<BYTE> payload = Pattern(c.payload, 1);
    TDFT_PACKET_HEADER header = Header(1, TDFT_OP_COPY_TO, c.payload, 77);
    header.PadLength = 0x5555;  // filled in by the call
    ASSERT_EQ(TdftWritePacket(&socket, sendBuffer, &header, payload.data(), kLinkId), S_OK);
    EXPECT_EQ(header.PadLength, c.pad);
    EXPECT_EQ(header.SenderLinkId, kLinkId);
    std::vector<ULONG> lengths;
    for (const auto& w : socket.writes) lengths.push_back(w.length);
    EXPECT_EQ(lengths, c.writes);
    if (c.writes.size() == 3) { EXPECT_EQ(socket.writes[1].data, payload.data() + 992); }  // no copy
    EXPECT_EQ(socket.written, Wire(header, payload));
  }
}

TEST(TdftWritePacket, FailsOnAShortWriteAndOnMissingArguments) {
  for (size_t shortWrite : {0u, 1u, 2u}) {
    SCOPED_TRACE(shortWrite);
    StreamSocket socket;
    socket.shortWrite = shortWrite;
    BYTE sendBuffer[TDFT_SEND_BUFFER_SIZE];
    const std::vector<BYTE> payload = Pattern(3000, 2);
    TDFT_PACKET_HEADER header = Header(2, TDFT_OP_ENUM, 3000);
    EXPECT_EQ(TdftWritePacket(&socket, sendBuffer, &header, payload.data(), kLinkId), E_FAIL);
    EXPECT_EQ(socket.writes.size(), shortWrite + 1);  // nothing written after the short one
  }
  StreamSocket socket;
  BYTE sendBuffer[TDFT_SEND_BUFFER_SIZE];
  TDFT_PACKET_HEADER header = Header(0, TDFT_OP_LINK_INFO, 10);
  EXPECT_EQ(TdftWritePacket(&socket, sendBuffer, nullptr, nullptr, kLinkId), E_INVALIDARG);
  EXPECT_EQ(TdftWritePacket(&socket, sendBuffer, &header, nullptr, kLinkId), E_FAIL);
  EXPECT_TRUE(socket.writes.empty());
}

TEST(TdftWriteRawPacket, OneWriteOfTheWholePacketAndAShortOneReported) {
  for (bool shortWrite : {false, true}) {
    StreamSocket socket;
    if (shortWrite) socket.shortWrite = 0;
    std::vector<BYTE> packet = Wire(Header(1, TDFT_OP_COPY_FROM, 1500), Pattern(1500, 3));
    auto* header = reinterpret_cast<TDFT_PACKET_HEADER*>(packet.data());
    EXPECT_EQ(TdftWriteRawPacket(&socket, header, kLinkId), shortWrite ? E_FAIL : S_OK);
    ASSERT_EQ(socket.writes.size(), 1u);
    EXPECT_EQ(socket.writes[0].length, 2048u);
    EXPECT_EQ(header->SenderLinkId, kLinkId);
  }
  StreamSocket socket;
  TDFT_PACKET_HEADER huge = Header(1, TDFT_OP_COPY, 0xFFFFFFE0);  // 4 GiB in all: no write carries it
  EXPECT_EQ(TdftWriteRawPacket(&socket, &huge, kLinkId), E_INVALIDARG);
  EXPECT_EQ(TdftWriteRawPacket(&socket, nullptr, kLinkId), E_INVALIDARG);
  EXPECT_TRUE(socket.writes.empty());
}

TEST(TdftCheckPacketHeader, MagicPadAndSizeChecksInSixtyFourBits) {
  struct Case {
    const char* name;
    ULONG magic, payload, pad;
    HRESULT expected;
  };
  const Case cases[] = {
      {"header only", TDFT_PACKET_MAGIC, 0, 992, S_OK},
      {"one unit", TDFT_PACKET_MAGIC, 992, 0, S_OK},
      {"largest that fits", TDFT_PACKET_MAGIC, (16u << 20) - 32, 0, S_OK},
      {"bad magic", 0x74664455, 0, 992, E_FAIL},
      {"pad of another payload", TDFT_PACKET_MAGIC, 0, 2016, E_FAIL},
      {"pad wrapping 32 bits", TDFT_PACKET_MAGIC, 1, 0xFFFFFFDF, E_FAIL},
      {"larger than the receive buffer", TDFT_PACKET_MAGIC, 16u << 20, 992, E_FAIL},
      {"overflowing 32 bits", TDFT_PACKET_MAGIC, 0xFFFFFFE0, 0, E_FAIL},
  };
  for (const Case& c : cases) {
    TDFT_PACKET_HEADER h = Header(0, TDFT_OP_LINK_INFO, c.payload);
    h.Magic = c.magic;
    h.PadLength = c.pad;
    EXPECT_EQ(TdftCheckPacketHeader(&h, TestLink::kReceiveBuffer), c.expected) << c.name;
  }
  EXPECT_EQ(TdftCheckPacketHeader(nullptr, TestLink::kReceiveBuffer), E_INVALIDARG);
}

TEST(TdftRoutePacket, DeliversByConnectionIndexAndDropsWhatNoConnectionTakes) {
  struct Case {
    const char* name;
    ULONG magic;
    BYTE index, opcode;
    int delivered;  // connection index, or -1
  };
  const Case cases[] = {
      {"control", TDFT_PACKET_MAGIC, 0, TDFT_OP_BYE, 0},
      {"response on 2", TDFT_PACKET_MAGIC, 2, TDFT_OP_RESPONSE | TDFT_OP_ENUM, 2},
      {"index 3", TDFT_PACKET_MAGIC, 3, TDFT_OP_ENUM, -1},
      {"opcode 31", TDFT_PACKET_MAGIC, 1, TDFT_OP_INVALID, -1},
      {"opcode 31 as a response", TDFT_PACKET_MAGIC, 1, TDFT_OP_RESPONSE | TDFT_OP_INVALID, -1},
      {"bad magic", 0x12345678, 1, TDFT_OP_ENUM, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLink link;
    TDFT_PACKET_HEADER h = Header(c.index, c.opcode, 4);
    h.Magic = c.magic;
    const BYTE payload[4] = {1, 2, 3, 4};
    link.Receive(&h, payload, 4, nullptr, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(link.connections[i].Packets().size(), i == c.delivered ? 1u : 0u) << i;
  }
  TestLink link;
  link.routes[1] = nullptr;  // a connection that does not exist
  TDFT_PACKET_HEADER h = Header(1, TDFT_OP_ENUM, 0);
  link.Receive(&h, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(link.connections[1].Packets().empty());
}

}  // namespace
