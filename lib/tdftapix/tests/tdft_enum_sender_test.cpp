#include "lib/tdftapix/tdft_enum_sender.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/tdftapix/tests/job_test_link.h"

namespace {

TdftEnumList ListOf(ULONGLONG size) {
  TdftEnumList list;
  list.data.reset(new BYTE[size]());
  list.size = size;
  for (ULONGLONG i = sizeof(TDFT_ENUM_LIST_HEAD); i < size; ++i) list.data[i] = static_cast<BYTE>(i * 7);
  return list;
}

TDFT_PACKET_HEADER Response() {
  TDFT_PACKET_HEADER header{};
  header.Magic = TDFT_PACKET_MAGIC;
  header.Channel = 9;
  header.OperationCode = TDFT_OP_ENUM | TDFT_OP_RESPONSE;
  return header;
}

TEST(TdftEnumSender, ListsGoInWholePiecesWithTheirNumbers) {
  const ULONGLONG piece = TDFT_ENUM_PIECE_SIZE;
  const struct {
    ULONGLONG size;
    ULONG pieces;
  } cases[] = {{16, 1}, {piece, 1}, {piece + 1, 2}, {2 * piece + 5, 3}};
  for (const auto& c : cases) {
    tdft_test::JobTestLink transmitter;
    TdftEnumList list = ListOf(c.size);
    const TdftEnumList original = ListOf(c.size);
    ASSERT_EQ(TdftSendEnumList(&transmitter, Response(), list), S_OK);
    const auto packets = transmitter.Packets();
    ASSERT_EQ(packets.size(), c.pieces) << c.size;
    std::vector<BYTE> joined;
    for (size_t k = 0; k < packets.size(); ++k) {
      EXPECT_EQ(packets[k].header.Parameter, k);
      EXPECT_EQ(packets[k].header.Channel, 9);
      EXPECT_EQ(packets[k].header.OperationCode, TDFT_OP_ENUM | TDFT_OP_RESPONSE);
      EXPECT_EQ(packets[k].header.PayloadLength, std::min<ULONGLONG>(piece, c.size - k * piece));
      EXPECT_EQ(packets[k].underHeldLock, c.pieces > 1);
      joined.insert(joined.end(), packets[k].payload.begin(), packets[k].payload.end());
    }
    ASSERT_EQ(joined.size(), c.size);
    EXPECT_EQ(reinterpret_cast<const TDFT_ENUM_LIST_HEAD*>(joined.data())->PieceCount, c.pieces);
    EXPECT_EQ(std::memcmp(joined.data() + 4, original.data.get() + 4, c.size - 4), 0);
  }
}

TEST(TdftEnumSender, StoppedOrFailingSendsEndThePieces) {
  tdft_test::JobTestLink stoppedTransmitter;
  TdftEnumList list = ListOf(2 * TDFT_ENUM_PIECE_SIZE + 1);
  int asked = 0;
  EXPECT_EQ(TdftSendEnumList(&stoppedTransmitter, Response(), list, [&] { return ++asked < 2; }), S_OK);
  EXPECT_EQ(stoppedTransmitter.Packets().size(), 1u);

  tdft_test::JobTestLink failing;
  failing.FailSends(E_FAIL);
  EXPECT_EQ(TdftSendEnumList(&failing, Response(), list), E_FAIL);
  EXPECT_EQ(failing.Packets().size(), 1u);
  TdftEnumList empty;
  EXPECT_EQ(TdftSendEnumList(&failing, Response(), empty), E_INVALIDARG);
}

}  // namespace
