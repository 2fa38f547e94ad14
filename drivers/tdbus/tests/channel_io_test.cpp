// Channels of a started link device: names, the pipes of each data channel, refusals, reads and
// writes in pieces, a short piece, a failed piece, cancel, and the register write that recovers a
// failed OUT endpoint.
#include <gtest/gtest.h>

#include "drivers/tdbus/tests/link_device_fixture.h"
#include "platform/base/debug_log.h"
#include "platform/base/platform_clock.h"
#include "platform/kernel/syscall.h"

namespace tdbus::testing {
namespace {

constexpr ULONG kPiece = 0xFF000;
constexpr ULONG kMiB = 0x100000;

class ChannelTest : public LinkDeviceTest {
 protected:
  HANDLE OpenChannel(const std::u16string& name) {
    HANDLE file = nullptr;
    EXPECT_EQ(Open(name, &file), STATUS_SUCCESS) << "opening " << platform::NarrowUtf16(name);
    return file;
  }
  // The bytes an OUT endpoint received, joined.
  std::vector<uint8_t> Received(UCHAR ep) {
    std::vector<uint8_t> bytes;
    for (const auto& packet : Device().OutPackets(ep)) bytes.insert(bytes.end(), packet.begin(), packet.end());
    return bytes;
  }
  bool WaitForBytes(UCHAR ep, size_t size, USHORT maxPacket) {
    return Device().WaitForOutPackets(ep, (size + maxPacket - 1) / maxPacket);
  }
  bool SawRequest(const std::string& prefix) {
    for (const std::string& r : Device().Requests())
      if (r.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(ChannelTest, TheNameBehindTheInterfaceChoosesTheChannel) {
  struct Case {
    std::u16string name;
    ULONG channel;
  } cases[] = {
      {u"", 0},
      {u"\\DmaSet0", 1},
      {u"\\dmaset2", 3},
      {u"\\DMASET3", 4},
      {u"\\DmaSet2Extra", 3},
      {u"\\DmaSet4", 0},
      {u"\\DmaSet/", 0},
      {u"\\DmaSet", 0},
      {u"\\Foo", 0},
      {u"\\DISP03", 0xF003},
      {u"\\disp12", 0xF00C},
      {u"\\DISP", 0xF000 - 528},  // the NULs behind the name taken as digits
      {u"\\DmaSet2" + std::u16string(25, u'x'), 0},  // longer than 64 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::NarrowUtf16(c.name));
    HANDLE file = OpenChannel(c.name);
    EXPECT_EQ(ChannelOf(file), c.channel);
    EXPECT_EQ(Extension()->OpenCount, 1);
    NtClose(file);
    EXPECT_EQ(Extension()->OpenCount, 0);
  }
}

TEST_F(ChannelTest, EachDataChannelMovesDataOnItsOwnPipes) {
  struct Case {
    std::u16string name;
    UCHAR out, in;
    USHORT outPacket, inPacket;
  } cases[] = {
      {u"\\DmaSet0", 0x01, 0x82, 1024, 1024},
      {u"\\DmaSet1", 0x02, 0x81, 64, 64},
      {u"\\DmaSet2", 0x03, 0x84, 1024, 1024},
      {u"\\DmaSet3", 0x04, 0x83, 64, 64},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::NarrowUtf16(c.name));
    HANDLE file = OpenChannel(c.name);
    std::vector<uint8_t> sent = Pattern(3000, seed++);
    auto write = StartWrite(file, sent);
    ASSERT_TRUE(Wait(*write));
    EXPECT_EQ(write->status.Status, STATUS_SUCCESS);
    EXPECT_EQ(write->status.Information, sent.size());
    ASSERT_TRUE(WaitForBytes(c.out, sent.size(), c.outPacket));
    EXPECT_EQ(Received(c.out), sent);

    std::vector<uint8_t> peer = Pattern(2000, seed++);
    Device().QueueIn(c.in, peer, c.inPacket);
    auto read = StartRead(file, static_cast<ULONG>(peer.size()));
    ASSERT_TRUE(Wait(*read));
    EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
    ASSERT_EQ(read->status.Information, peer.size());
    EXPECT_EQ(read->buffer, peer);
    NtClose(file);
  }
  EXPECT_TRUE(WaitForIdle());
}

TEST_F(ChannelTest, OtherHandlesAreRefusedAndEmptyRequestsEndAtOnce) {
  struct Case {
    std::u16string name;
    ULONG linkMode;
    ULONG length;
    NTSTATUS status;
  } cases[] = {
      {u"", 0, 16, STATUS_INVALID_HANDLE},
      {u"\\Foo", 0, 16, STATUS_INVALID_HANDLE},
      {u"\\DmaSet4", 0, 16, STATUS_INVALID_HANDLE},
      {u"\\DISP03", 0, 16, STATUS_INVALID_HANDLE},
      {u"\\DmaSet0", 1, 16, STATUS_INVALID_HANDLE},  // the frame sender owns channel 0 in link mode 1
      {u"\\DmaSet2", 0, 0, STATUS_SUCCESS},
      {u"\\DmaSet0", 1, 0, STATUS_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::NarrowUtf16(c.name) + " length " + std::to_string(c.length));
    Extension()->LinkMode = c.linkMode;
    HANDLE file = OpenChannel(c.name);
    auto read = StartRead(file, c.length);
    auto write = StartWrite(file, std::vector<uint8_t>(c.length, 0x5A));
    for (Io* io : {read.get(), write.get()}) {
      ASSERT_TRUE(Wait(*io));
      EXPECT_EQ(io->status.Status, c.status);
      EXPECT_EQ(io->status.Information, 0u);
    }
    NtClose(file);
  }
  Extension()->LinkMode = 0;
  for (const SentUrb& urb : SentUrbs())
    EXPECT_NE(urb.function, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) << "nothing goes down for a refused or empty request";
  EXPECT_TRUE(WaitForIdle());
}

TEST_F(ChannelTest, ALargeRequestGoesDownInPiecesOfTheMaximumTransferSize) {
  constexpr ULONG kSize = 3 * kMiB;
  const std::vector<ULONG> pieces = {kPiece, kPiece, kPiece, kSize - 3 * kPiece};
  HANDLE file = OpenChannel(u"\\DmaSet2");

  std::vector<uint8_t> sent = Pattern(kSize, 7);
  auto write = StartWrite(file, sent);
  ASSERT_TRUE(Wait(*write));
  EXPECT_EQ(write->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(write->status.Information, kSize);
  EXPECT_EQ(TransferLengths(Extension()->Pipes[PipeOut03]), pieces);
  ASSERT_TRUE(WaitForBytes(0x03, kSize, 1024));
  EXPECT_TRUE(Received(0x03) == sent);

  std::vector<uint8_t> peer = Pattern(kSize, 8);
  Device().QueueIn(0x84, peer, 1024);
  auto read = StartRead(file, kSize);
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(read->status.Information, kSize);
  EXPECT_TRUE(read->buffer == peer);
  EXPECT_EQ(TransferLengths(Extension()->Pipes[PipeIn84]), pieces);
  NtClose(file);
  EXPECT_TRUE(WaitForIdle());
}

TEST_F(ChannelTest, AShortPieceIsFollowedByTheNextRightAfterTheBytesThatArrived) {
  constexpr ULONG kSize = 2 * kMiB;
  constexpr ULONG kShort = 100;
  HANDLE file = OpenChannel(u"\\DmaSet2");
  // The first packet leaves cut to 100 bytes (the rest of it is lost on the way); what follows
  // fills the request exactly.
  std::vector<uint8_t> peer = Pattern(1024 + (kSize - kShort), 9);
  Device().Port().InjectShortPacket(0x84, kShort);
  Device().QueueIn(0x84, peer, 1024);
  auto read = StartRead(file, kSize);
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(read->status.Information, kSize);
  std::vector<uint8_t> expected(peer.begin(), peer.begin() + kShort);
  expected.insert(expected.end(), peer.begin() + 1024, peer.end());
  EXPECT_TRUE(read->buffer == expected) << "the data must be contiguous";
  EXPECT_EQ(TransferLengths(Extension()->Pipes[PipeIn84]),
            (std::vector<ULONG>{kPiece, kPiece, kPiece, kSize - kShort - 2 * kPiece}));
  NtClose(file);
  EXPECT_TRUE(WaitForIdle());
}

TEST_F(ChannelTest, AFailedPieceEndsTheReadWithTheBytesMovedAndRecordsTheFailure) {
  HANDLE file = OpenChannel(u"\\DmaSet2");
  std::vector<uint8_t> peer = Pattern(kPiece, 10);
  Device().QueueIn(0x84, peer, 1024);
  auto read = StartRead(file, kPiece + 0x1000);
  // Once the second piece is down, the endpoint stalls.
  ASSERT_TRUE(WaitForTransfers(Extension()->Pipes[PipeIn84], 2));
  Device().Halt(0x84);
  ASSERT_TRUE(Wait(*read));
  EXPECT_FALSE(NT_SUCCESS(read->status.Status));
  ASSERT_EQ(read->status.Information, kPiece);
  EXPECT_TRUE(std::equal(peer.begin(), peer.end(), read->buffer.begin()));
  EXPECT_EQ(Extension()->ErrorCode, 0x80 | 0x400);
  EXPECT_TRUE(WaitUntil([&] { return InstanceValue(u"ErrorCode") == std::vector<UCHAR>{0x80, 0x04, 0, 0}; }));
  EXPECT_TRUE(WaitForIdle());
  EXPECT_FALSE(SawRequest("02 01 0000 0084")) << "a failed read resets no pipe";
  NtClose(file);
}

TEST_F(ChannelTest, ACancelledReadEndsCancelledAndCountsAsAChannelFailure) {
  HANDLE file = OpenChannel(u"\\DmaSet1");
  auto read = StartRead(file, 64);
  ASSERT_EQ(read->submitted, STATUS_PENDING);
  ASSERT_TRUE(WaitForTransfers(Extension()->Pipes[PipeIn81], 1));
  IO_STATUS_BLOCK cancel{};
  EXPECT_EQ(NtCancelIoFile(file, &cancel), STATUS_SUCCESS);
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_CANCELLED);
  EXPECT_EQ(read->status.Information, 0u);
  EXPECT_EQ(Extension()->ErrorCode, 0x2 | 0x400);
  EXPECT_TRUE(WaitUntil([&] { return InstanceValue(u"ErrorCode") == std::vector<UCHAR>{0x02, 0x04, 0, 0}; }));
  EXPECT_TRUE(WaitForIdle());
  NtClose(file);
}

// A failed write resets its pipe and restarts the bridge's endpoint through the register endpoint
// 0x0D; a device without that endpoint gets no register write at all.
class WriteFailureTest : public ChannelTest, public ::testing::WithParamInterface<bool> {
 protected:
  DeviceOptions Options() const override {
    DeviceOptions options;
    options.bridgeEndpoint = GetParam();
    return options;
  }
};

TEST_P(WriteFailureTest, AFailedWriteResetsThePipeAndRecoversTheEndpoint) {
  HANDLE file = OpenChannel(u"\\DmaSet3");
  Device().Halt(0x04);
  auto write = StartWrite(file, Pattern(256, 11));
  ASSERT_TRUE(Wait(*write));
  EXPECT_FALSE(NT_SUCCESS(write->status.Status));
  EXPECT_EQ(write->status.Information, 0u);
  EXPECT_EQ(Extension()->ErrorCode, 0x80 | 0x800);
  EXPECT_TRUE(WaitUntil([&] { return InstanceValue(u"ErrorCode") == std::vector<UCHAR>{0x80, 0x08, 0, 0}; }));
  EXPECT_TRUE(Device().WaitForRequest("02 01 0000 0004"));
  ASSERT_TRUE(WaitForIdle());
  if (GetParam()) {
    ASSERT_TRUE(Device().WaitForOutPackets(0x0D, 1));
    EXPECT_EQ(Device().OutPackets(0x0D),
              (std::vector<std::vector<uint8_t>>{{0x5F, 0x00, 0x8C, 0x03, 0x00, 0x02, 0x00, 0x00}}));
  } else {
    size_t transfers = 0;
    for (const SentUrb& urb : SentUrbs()) transfers += urb.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    EXPECT_EQ(transfers, 1u) << "with no pipe 0x0D the register write is not sent";
  }
  NtClose(file);
}

INSTANTIATE_TEST_SUITE_P(BridgeEndpoint, WriteFailureTest, ::testing::Bool());

using BridgeEndpointTest = WithBridgeEndpoint<ChannelTest>;

TEST_F(BridgeEndpointTest, ARegisterWriteThatHangsEndsAfterTenSecondsAndResetsItsPipe) {
  platform::DebugLog::Clear();
  platform::PlatformClock::SetTimeScale(1000.0);
  Device().Port().InjectHang(0x0D);
  HANDLE file = OpenChannel(u"\\DmaSet3");
  Device().Halt(0x04);
  auto write = StartWrite(file, Pattern(64, 12));
  ASSERT_TRUE(Wait(*write));
  EXPECT_FALSE(NT_SUCCESS(write->status.Status));
  EXPECT_TRUE(Device().WaitForRequest("02 01 0000 000d")) << "the timed-out register pipe is reset";
  EXPECT_TRUE(WaitForIdle());
  auto records = platform::DebugLog::Records();
  EXPECT_NE(std::find(records.begin(), records.end(), "UsbDoBulkTransfer_2: timeout\n"), records.end());
  NtClose(file);
}

}  // namespace
}  // namespace tdbus::testing
