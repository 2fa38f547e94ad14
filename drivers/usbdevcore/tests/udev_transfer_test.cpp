// Transfers on the configured bulk endpoints (0x01 OUT, 0x82 IN, 512 bytes at high speed), by DMA
// and by PIO, with the host at the other end of the bridge; cancellation and refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <thread>

#include "drivers/usbdevcore/library_extension.h"
#include "platform/hal/dma_adapter_control.h"
#include "testkit/udev_test_client.h"

namespace udev_test {
namespace {

class UdevTransferTest : public UdevTest {
 public:
  void SetUp() override {
    UdevTest::SetUp();
    Connect();
    Configure();
  }
};

TEST_F(UdevTransferTest, OutTransfersByDmaAndPio) {
  struct Case {
    const char* what;
    ULONG flags;
    ULONG length;
    size_t sent;
    NTSTATUS status;
    ULONG actual;
  };
  const Case cases[] = {
      {"DMA exact", 0, 1024, 1024, STATUS_SUCCESS, 1024},
      {"DMA short packet", 0, 1024, 700, STATUS_SUCCESS, 700},
      {"DMA more than the buffer", 0, 1000, 1024, STATUS_BUFFER_TOO_SMALL, 1000},
      {"PIO exact", UDEV_TRANSFER_ALWAYS_PIO, 1024, 1024, STATUS_SUCCESS, 1024},
      {"PIO short packet", UDEV_TRANSFER_ALWAYS_PIO, 1024, 700, STATUS_SUCCESS, 700},
      {"PIO more than the buffer", UDEV_TRANSFER_ALWAYS_PIO, 1000, 1024, STATUS_BUFFER_TOO_SMALL, 1000},
      {"zero length ends with the next short packet", 0, 0, 0, STATUS_SUCCESS, 0},
  };
  UCHAR seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTransfer out(1, c.length, c.flags);
    ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
    std::vector<UCHAR> data = Pattern(c.sent, seed++);
    EXPECT_TRUE(host->Out(0x01, data));
    ASSERT_TRUE(out.WaitDone());
    EXPECT_EQ(out.t.Status, c.status);
    EXPECT_EQ(out.t.Actual, c.actual);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.actual, out.storage.begin()));
    if (c.sent > c.actual) {  // the rest of the host's data waits in the FIFO: flush it for the next case
      chip.WriteRegister(0, 0x32C, 4, 0x200);
      chip.WriteRegister(0, 0x32C, 4, 0x3F);
    }
  }
}

TEST_F(UdevTransferTest, OutTransferThatWantsAShortPacketWaitsForIt) {
  TestTransfer out(1, 2048, UDEV_TRANSFER_SHORT_PACKET_END);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  std::vector<UCHAR> data = Pattern(1024, 3);
  EXPECT_TRUE(host->Out(0x01, data));
  EXPECT_EQ(UDev_EpTransferStatus(ext, 1), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, {}));  // the zero-length packet ends it
  ASSERT_TRUE(out.WaitDone());
  EXPECT_EQ(out.t.Status, STATUS_SUCCESS);
  EXPECT_EQ(out.t.Actual, 1024u);
}

TEST_F(UdevTransferTest, InTransfersByDmaAndPio) {
  struct Case {
    const char* what;
    ULONG flags;
    ULONG length;
    bool shortEnd;  // the host sees the transfer end with a short or zero-length packet
  };
  const Case cases[] = {
      {"DMA whole packets", 0, 1024, false},
      {"DMA whole packets and a zero-length end", UDEV_TRANSFER_SHORT_PACKET_END, 1024, true},
      {"DMA short last packet", 0, 700, true},
      {"PIO whole packets", UDEV_TRANSFER_ALWAYS_PIO, 1024, false},
      {"PIO whole packets and a zero-length end", UDEV_TRANSFER_ALWAYS_PIO | UDEV_TRANSFER_SHORT_PACKET_END, 1024, true},
      {"PIO short last packet", UDEV_TRANSFER_ALWAYS_PIO, 701, true},
      {"zero length", 0, 0, true},
  };
  UCHAR seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTransfer in(2, c.length, c.flags);
    std::vector<UCHAR> data = Pattern(c.length, seed++);
    std::copy(data.begin(), data.end(), in.storage.begin());
    ASSERT_EQ(UDev_EpTransfer(ext, &in.t), STATUS_PENDING);
    bool shortEnd = false;
    std::vector<UCHAR> got = host->In(0x82, c.shortEnd ? c.length + 512 : c.length, &shortEnd);
    EXPECT_EQ(got, data);
    EXPECT_EQ(shortEnd, c.shortEnd);
    ASSERT_TRUE(in.WaitDone());
    EXPECT_EQ(in.t.Status, STATUS_SUCCESS);
    EXPECT_EQ(in.t.Actual, c.length);
  }
}

TEST_F(UdevTransferTest, InTransferCompletesOnceItsDataIsInTheChip) {
  for (ULONG flags : {0u, UDEV_TRANSFER_ALWAYS_PIO}) {
    TestTransfer in(2, 1024, flags | UDEV_TRANSFER_COMPLETE_IN_CHIP);
    std::vector<UCHAR> data = Pattern(1024, 9);
    std::copy(data.begin(), data.end(), in.storage.begin());
    NTSTATUS started = UDev_EpTransfer(ext, &in.t);
    EXPECT_TRUE(started == STATUS_PENDING || started == STATUS_SUCCESS);  // PIO may end at once
    ASSERT_TRUE(in.WaitDone());  // before the host read anything
    EXPECT_EQ(in.t.Status, STATUS_SUCCESS);
    EXPECT_EQ(host->In(0x82, 1024), data);
  }
}

TEST_F(UdevTransferTest, UnalignedBufferMovesByPio) {
  TestTransfer out(1, 600, 0, 1);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  EXPECT_EQ(Reg(0x180), 0u);  // no DMA chain started
  std::vector<UCHAR> data = Pattern(600, 5);
  EXPECT_TRUE(host->Out(0x01, data));
  ASSERT_TRUE(out.WaitDone());
  EXPECT_EQ(out.t.Status, STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.storage.begin() + 1));
}

TEST_F(UdevTransferTest, ClearStallEndsTheHaltAndResetsTheDataSequence) {
  UCHAR buffer[512];
  ASSERT_EQ(UDev_EpSetStall(ext, 2), STATUS_SUCCESS);
  EXPECT_EQ(chip.In(0x82, buffer, sizeof buffer).handshake, UsbHandshake::kStall);
  EXPECT_EQ(host->Control(SetupPacket(0x82, 0, 0, 0x82, 2)).data, (std::vector<UCHAR>{1, 0}));
  chip.WriteRegister(0, 0x810, 4, 0);
  ASSERT_EQ(UDev_EpClearStall(ext, 2), STATUS_SUCCESS);
  EXPECT_EQ(Reg(0x810) & 0x1F, 5u);  // the IN record of endpoint 2 selected for the sequence reset
  EXPECT_EQ(chip.In(0x82, buffer, sizeof buffer).handshake, UsbHandshake::kNak);  // nothing queued yet
  EXPECT_EQ(host->Control(SetupPacket(0x82, 0, 0, 0x82, 2)).data, (std::vector<UCHAR>{0, 0}));
  const std::vector<UCHAR> data = Pattern(512, 4);
  TestTransfer in(2, 512);
  std::copy(data.begin(), data.end(), in.storage.begin());
  ASSERT_EQ(UDev_EpTransfer(ext, &in.t), STATUS_PENDING);
  EXPECT_EQ(host->In(0x82, 512), data);
  ASSERT_TRUE(in.WaitDone());
  EXPECT_EQ(UDev_EpSetStall(ext, 3), STATUS_PIPE_NOT_AVAILABLE);  // beyond the configuration
  EXPECT_EQ(UDev_EpClearStall(ext, 3), STATUS_PIPE_NOT_AVAILABLE);
}

TEST_F(UdevTransferTest, RefusalsRunNoCallbackAndLeaveTheRunningTransferAlone) {
  TestTransfer running(1, 1024);
  ASSERT_EQ(UDev_EpTransfer(ext, &running.t), STATUS_PENDING);
  TestTransfer second(1, 1024);
  EXPECT_EQ(UDev_EpTransfer(ext, &second.t), STATUS_INVALID_PIPE_STATE);
  TestTransfer noRecord(9, 16);
  EXPECT_EQ(UDev_EpTransfer(ext, &noRecord.t), STATUS_PIPE_NOT_AVAILABLE);
  EXPECT_EQ(UDev_EpTransferStatus(ext, 9), STATUS_PIPE_NOT_AVAILABLE);
  EXPECT_EQ(KeReadStateEvent(&second.done), 0);
  std::vector<UCHAR> data = Pattern(1024, 2);
  EXPECT_TRUE(host->Out(0x01, data));
  ASSERT_TRUE(running.WaitDone());
  EXPECT_EQ(running.t.Status, STATUS_SUCCESS);
  EXPECT_EQ(UDev_EpTransferStatus(ext, 1), STATUS_SUCCESS);
}

TEST_F(UdevTransferTest, AFailedScatterGatherListEndsTheTransferWithItsStatus) {
  platform::hal::InjectDmaFailures({.getScatterGatherList = 1, .scatterGatherStatus = STATUS_INSUFFICIENT_RESOURCES});
  TestTransfer out(1, 1024);
  EXPECT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_TRUE(out.WaitDone());  // completed, with its callbacks; no list was put back
  EXPECT_EQ(out.t.Status, STATUS_INSUFFICIENT_RESOURCES);
  platform::hal::InjectDmaFailures({});
  TestTransfer next(1, 512);
  ASSERT_EQ(UDev_EpTransfer(ext, &next.t), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, Pattern(512, 1)));
  ASSERT_TRUE(next.WaitDone());
  EXPECT_EQ(next.t.Status, STATUS_SUCCESS);
}

TEST_F(UdevTransferTest, CancelOfIdleAndRunningDmaReportsTheBytesMoved) {
  EXPECT_FALSE(UDev_EpCancel(ext, 1, STATUS_CANCELLED));
  EXPECT_EQ(UDev_EpCancelAndWait(ext, 1, STATUS_CANCELLED, nullptr), STATUS_UNSUCCESSFUL);

  TestTransfer out(1, 4096);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  std::vector<UCHAR> data = Pattern(1024, 4);
  EXPECT_TRUE(host->Out(0x01, data));
  EXPECT_EQ(UDev_EpCancelAndWait(ext, 1, STATUS_CANCELLED, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(out.t.Status, STATUS_CANCELLED);
  EXPECT_EQ(out.t.Actual, 1024u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.storage.begin()));

  TestTransfer in(2, 8192);
  ASSERT_EQ(UDev_EpTransfer(ext, &in.t), STATUS_PENDING);
  std::vector<UCHAR> got = host->In(0x82, 1024);
  EXPECT_EQ(got.size(), 1024u);
  EXPECT_TRUE(UDev_EpCancel(ext, 2, STATUS_CANCELLED));
  ASSERT_TRUE(in.WaitDone());
  EXPECT_EQ(in.t.Status, STATUS_CANCELLED);
  EXPECT_GE(in.t.Actual, 1024u);  // what the host took, and what the chain put in the FIFO since
  EXPECT_LT(in.t.Actual, 8192u);

  // Both endpoints serve the next transfer.
  chip.WriteRegister(0, 0x40C, 4, 0x200);  // the aborted IN data is dropped (0x82 is endpoint 2's IN side)
  TestTransfer again(1, 512);
  ASSERT_EQ(UDev_EpTransfer(ext, &again.t), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, Pattern(512, 8)));
  ASSERT_TRUE(again.WaitDone());
  EXPECT_EQ(again.t.Status, STATUS_SUCCESS);
}

struct Chain {
  UdevTest* test;
  TestTransfer* second;
  NTSTATUS started = STATUS_UNSUCCESSFUL;
};
Chain* chain = nullptr;

VOID NTAPI StartNextFromCompletion(PVOID LibraryExtension, PDEVICE_OBJECT, PUDEV_TRANSFER) {
  chain->started = UDev_EpTransfer(LibraryExtension, &chain->second->t);
}

TEST_F(UdevTransferTest, ATransferStartedFromInsideACompletionCallback) {
  for (ULONG flags : {0u, UDEV_TRANSFER_ALWAYS_PIO}) {
    TestTransfer first(1, 512, flags), second(1, 512, flags);
    Chain c{this, &second};
    chain = &c;
    first.t.Completion = StartNextFromCompletion;
    ASSERT_EQ(UDev_EpTransfer(ext, &first.t), STATUS_PENDING);
    std::vector<UCHAR> data = Pattern(1024, 6);
    EXPECT_TRUE(host->Out(0x01, std::vector<UCHAR>(data.begin(), data.begin() + 512)));
    ASSERT_TRUE(first.WaitDone());
    EXPECT_TRUE(host->Out(0x01, std::vector<UCHAR>(data.begin() + 512, data.end())));
    ASSERT_TRUE(second.WaitDone());
    EXPECT_EQ(c.started, STATUS_PENDING);
    EXPECT_EQ(first.t.Status, STATUS_SUCCESS);
    EXPECT_EQ(second.t.Status, STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(data.begin() + 512, data.end(), second.storage.begin()));
    chain = nullptr;
  }
}

VOID NTAPI CountCompletion(PVOID, PDEVICE_OBJECT, PUDEV_TRANSFER transfer) { ++*static_cast<int*>(transfer->Context); }

TEST_F(UdevTransferTest, TheDpcLeavesATransferThatACancelCompletedMeanwhile) {
  LibraryOf(ext)->ClientHandlesInterrupt = TRUE;
  KeFlushQueuedDpcs();
  int completions = 0;
  TestTransfer out(1, 512);
  out.t.Context = &completions;
  out.t.Completion = CountCompletion;
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, Pattern(512, 3)));  // the chain ends; its cause waits for the DPC
  // The cancel comes once the DPC has read the chip's causes and before it serves the endpoint.
  const std::thread::id dpcThread = std::this_thread::get_id();
  bool cancelled = false;
  bus.OnRead([&](ULONG offset) {
    if (offset != 0x28 || cancelled || std::this_thread::get_id() != dpcThread) return;
    cancelled = true;
    EXPECT_TRUE(UDev_EpCancel(ext, 1, STATUS_CANCELLED));
  });
  RunDpcHere();
  bus.OnRead(nullptr);
  ASSERT_TRUE(cancelled);
  ASSERT_TRUE(out.WaitDone());
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(out.t.Status, STATUS_CANCELLED);
  EXPECT_EQ(out.t.Actual, 512u);

  LibraryOf(ext)->ClientHandlesInterrupt = FALSE;
  TestTransfer next(1, 512);
  ASSERT_EQ(UDev_EpTransfer(ext, &next.t), STATUS_PENDING);
  std::vector<UCHAR> data = Pattern(512, 4);
  EXPECT_TRUE(host->Out(0x01, data));
  ASSERT_TRUE(next.WaitDone());
  EXPECT_EQ(next.t.Status, STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), next.storage.begin()));
}

// The host's next packet arrives while the DPC reads the FIFO by PIO, after it read the FIFO's
// count and before it acknowledged the packet interrupt: that acknowledgement swallows the new
// packet's interrupt, and the transfer, filled, leaves the packet in the FIFO. No interrupt will
// announce it again; the next transfer must take it all the same.
TEST_F(UdevTransferTest, APioOutTransferTakesAPacketThatWaitsInTheFifoUnannounced) {
  constexpr ULONG kEndpoint1OutAvailable = 0x330;
  LibraryOf(ext)->ClientHandlesInterrupt = TRUE;
  KeFlushQueuedDpcs();
  const std::vector<UCHAR> first = Pattern(512, 1), second = Pattern(512, 2);
  TestTransfer taking(1, 512, UDEV_TRANSFER_ALWAYS_PIO), next(1, 512, UDEV_TRANSFER_ALWAYS_PIO);
  ASSERT_EQ(UDev_EpTransfer(ext, &taking.t), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, first));
  bool sent = false;
  bus.OnRead([&](ULONG offset) {
    if (offset != kEndpoint1OutAvailable || sent) return;
    sent = true;
    EXPECT_TRUE(host->Out(0x01, second));
  });
  RunDpcHere();
  bus.OnRead(nullptr);
  ASSERT_TRUE(sent);
  ASSERT_EQ(KeReadStateEvent(&taking.done), 1);
  // Filled by count with more waiting: it may say so.
  EXPECT_TRUE(taking.t.Status == STATUS_SUCCESS || taking.t.Status == STATUS_BUFFER_TOO_SMALL) << std::hex << taking.t.Status;
  EXPECT_EQ(taking.t.Actual, 512u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), taking.storage.begin()));

  NTSTATUS started = UDev_EpTransfer(ext, &next.t);
  EXPECT_TRUE(started == STATUS_PENDING || started == STATUS_SUCCESS) << std::hex << started;
  RunDpcHere();  // serves whatever the chip reports for it
  LibraryOf(ext)->ClientHandlesInterrupt = FALSE;
  if (KeReadStateEvent(&next.done) == 0) {
    ADD_FAILURE() << "the second packet waits in the FIFO and no transfer takes it";
    UDev_EpCancelAndWait(ext, 1, STATUS_CANCELLED, nullptr);
    return;
  }
  EXPECT_EQ(next.t.Status, STATUS_SUCCESS);
  EXPECT_EQ(next.t.Actual, 512u);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), next.storage.begin()));
}

// The host's short packet that ends the transfer arrives while the DPC reads the FIFO by PIO,
// after it found the FIFO empty and before it looked for a short packet: the transfer must take
// the packet's bytes before it ends, or they are left in the FIFO for the next transfer.
TEST_F(UdevTransferTest, APioOutTransferEndedByAShortPacketThatArrivesAsTheFifoEmptiesTakesItsBytes) {
  constexpr ULONG kEndpoint1OutAvailable = 0x330;
  LibraryOf(ext)->ClientHandlesInterrupt = TRUE;
  KeFlushQueuedDpcs();
  const std::vector<UCHAR> full = Pattern(512, 1), last = Pattern(100, 2);
  TestTransfer out(1, 2048, UDEV_TRANSFER_ALWAYS_PIO);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, full));
  // The DPC's first count finds the full packet, its second the FIFO empty.
  const std::thread::id dpcThread = std::this_thread::get_id();
  int counts = 0;
  bus.OnRead([&](ULONG offset) {
    if (offset != kEndpoint1OutAvailable || std::this_thread::get_id() != dpcThread || ++counts != 2) return;
    EXPECT_TRUE(host->Out(0x01, last));
  });
  RunDpcHere();
  bus.OnRead(nullptr);
  ASSERT_GE(counts, 2);
  RunDpcHere();  // serves whatever the chip still reports
  LibraryOf(ext)->ClientHandlesInterrupt = FALSE;
  if (KeReadStateEvent(&out.done) == 0) {
    ADD_FAILURE() << "the transfer did not end at the short packet";
    UDev_EpCancelAndWait(ext, 1, STATUS_CANCELLED, nullptr);
    return;
  }
  EXPECT_EQ(out.t.Status, STATUS_SUCCESS);
  ASSERT_EQ(out.t.Actual, 612u) << "the short packet's bytes belong to this transfer";
  EXPECT_TRUE(std::equal(full.begin(), full.end(), out.storage.begin()));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), out.storage.begin() + 512));

  // The next message reaches the next transfer whole, from its first byte.
  const std::vector<UCHAR> next = Pattern(300, 3);
  TestTransfer after(1, 2048, UDEV_TRANSFER_ALWAYS_PIO);
  ASSERT_EQ(UDev_EpTransfer(ext, &after.t), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, next));
  ASSERT_TRUE(after.WaitDone());
  EXPECT_EQ(after.t.Status, STATUS_SUCCESS);
  EXPECT_EQ(after.t.Actual, 300u);
  EXPECT_TRUE(std::equal(next.begin(), next.end(), after.storage.begin()));
}

TEST_F(UdevTransferTest, OneDpcServesTheEndpointsAndLeavesASetupWaitingForTheNext) {
  LibraryOf(ext)->ClientHandlesInterrupt = TRUE;
  KeFlushQueuedDpcs();
  TestTransfer out(1, 512);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x01, Pattern(512, 2)));
  ASSERT_EQ(host->Setup(SetupPacket(0x00, USB_REQUEST_SET_ADDRESS, 6, 0, 0)), UsbHandshake::kAck);
  size_t setups = CountOf(UDEV_EVENT_SETUP);
  RunDpcHere();
  EXPECT_EQ(KeReadStateEvent(&out.done), 1);  // the endpoint first
  EXPECT_EQ(out.t.Status, STATUS_SUCCESS);
  EXPECT_EQ(CountOf(UDEV_EVENT_SETUP), setups);
  RunDpcHere();
  EXPECT_EQ(CountOf(UDEV_EVENT_SETUP), setups + 1);
  EXPECT_EQ(Reg(0xA4), 6u);
  LibraryOf(ext)->ClientHandlesInterrupt = FALSE;
  EXPECT_EQ(host->StatusStage(), UsbHandshake::kAck);
}

TEST_F(UdevTransferTest, AfterAStopNeitherATransferNorTheDpcTouchesTheChip) {
  UDev_StopDevice(ext);
  stopped = true;
  std::atomic<int> reads = 0;
  bus.OnRead([&](ULONG) { ++reads; });
  TestTransfer out(1, 512);
  EXPECT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_UNSUCCESSFUL);
  RunDpcHere();
  bus.OnRead(nullptr);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(KeReadStateEvent(&out.done), 0);  // refused: no callback
  EXPECT_EQ(bus.DmaChainsStarted(), 0);
}

// A ring of four descriptors: the IN pieces a debug value asks for must fit into it.
class UdevSmallRingTest : public UdevTransferTest {
 public:
  void SetUp() override {
    platform::hal::SetDmaConfiguration({.mapRegisterLimit = 4});
    UdevTransferTest::SetUp();
  }
  void TearDown() override {
    UdevTransferTest::TearDown();
    platform::hal::SetDmaConfiguration({});
  }
};

TEST_F(UdevSmallRingTest, PiecesThatWouldOverrunTheRingEndTheTransferInstead) {
  ASSERT_EQ(UDevDebug_ThisIsATest(ext, 0x41727469, const_cast<char*>("100"), nullptr), STATUS_SUCCESS);  // 256
  TestTransfer tooMany(2, 2048);  // eight pieces or more
  EXPECT_EQ(UDev_EpTransfer(ext, &tooMany.t), STATUS_INSUFFICIENT_RESOURCES);
  ASSERT_TRUE(tooMany.WaitDone());
  EXPECT_EQ(tooMany.t.Status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(bus.DmaChainsStarted(), 0);

  ASSERT_EQ(UDevDebug_ThisIsATest(ext, 0x41727469, const_cast<char*>("400"), nullptr), STATUS_SUCCESS);  // 1 KiB
  TestTransfer fits(2, 2048);  // two pieces, three when the buffer crosses a page
  std::vector<UCHAR> data = Pattern(2048, 5);
  std::copy(data.begin(), data.end(), fits.storage.begin());
  ASSERT_EQ(UDev_EpTransfer(ext, &fits.t), STATUS_PENDING);
  EXPECT_EQ(host->In(0x82, 2048), data);
  ASSERT_TRUE(fits.WaitDone());
  EXPECT_EQ(fits.t.Status, STATUS_SUCCESS);
  EXPECT_EQ(bus.DmaChainsStarted(), 1);
}

// Transfers of one endpoint that follow each other, each started once the previous one completed
// (by the test, or from the previous one's completion callback).
struct TransferRow {
  std::vector<std::unique_ptr<TestTransfer>> transfers;
  size_t next = 1;
  std::vector<NTSTATUS> startedFromCallbacks;
};

VOID NTAPI StartTheNextOfTheRow(PVOID LibraryExtension, PDEVICE_OBJECT, PUDEV_TRANSFER transfer) {
  auto* row = static_cast<TransferRow*>(transfer->Context);
  if (row->next < row->transfers.size())
    row->startedFromCallbacks.push_back(UDev_EpTransfer(LibraryExtension, &row->transfers[row->next++]->t));
}

TEST_F(UdevTransferTest, DmaTransfersInARowOnOneEndpoint) {
  struct Case {
    const char* what;
    UCHAR index;  // 1: OUT 0x01, 2: IN 0x82
    int count;
    bool fromCallback;
  };
  const Case cases[] = {
      {"two OUT", 1, 2, false},
      {"three OUT", 1, 3, false},
      {"two OUT, the second from the first's callback", 1, 2, true},
      {"three OUT, each from the previous one's callback", 1, 3, true},
      {"two IN", 2, 2, false},
      {"three IN", 2, 3, false},
      {"two IN, the second from the first's callback", 2, 2, true},
      {"three IN, each from the previous one's callback", 2, 3, true},
  };
  // Far more than the FIFO holds: the host keeps sending or taking packets in one go, and waits
  // for the chip while one transfer has ended and the next has not started yet.
  constexpr ULONG kLength = 64 * 1024;
  UCHAR seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool out = c.index == 1;
    const std::vector<UCHAR> data = Pattern(kLength * c.count, seed++);
    TransferRow row;
    for (int i = 0; i < c.count; ++i) {
      auto transfer = std::make_unique<TestTransfer>(c.index, kLength);
      transfer->t.Context = &row;
      if (c.fromCallback) transfer->t.Completion = StartTheNextOfTheRow;
      if (!out) std::copy_n(data.begin() + i * kLength, kLength, transfer->storage.begin());
      row.transfers.push_back(std::move(transfer));
    }
    int chainsBefore = bus.DmaChainsStarted();
    ASSERT_EQ(UDev_EpTransfer(ext, &row.transfers[0]->t), STATUS_PENDING);
    std::vector<UCHAR> received;
    std::jthread hostSide([&] {
      if (out)
        EXPECT_TRUE(host->Out(0x01, data));
      else
        received = host->In(0x82, data.size());
    });
    for (int i = 0; i < c.count; ++i) {
      if (!row.transfers[i]->WaitDone()) {
        ADD_FAILURE() << "transfer " << i << " never completed";
        UDev_EpCancelAndWait(ext, c.index, STATUS_CANCELLED, nullptr);
        break;
      }
      if (!c.fromCallback && i + 1 < c.count) {
        EXPECT_EQ(UDev_EpTransfer(ext, &row.transfers[i + 1]->t), STATUS_PENDING);
      }
    }
    hostSide.join();
    for (int i = 0; i < c.count; ++i) {
      const UDEV_TRANSFER& t = row.transfers[i]->t;
      EXPECT_EQ(t.Actual, kLength) << i;
      // An OUT transfer filled by count, with the next one's packets already waiting in the FIFO,
      // reports more data than its buffer took.
      bool moreWaited = out && i + 1 < c.count && t.Status == STATUS_BUFFER_TOO_SMALL;
      EXPECT_TRUE(t.Status == STATUS_SUCCESS || moreWaited) << i << ": " << std::hex << t.Status;
      if (out) {
        EXPECT_TRUE(std::equal(data.begin() + i * kLength, data.begin() + (i + 1) * kLength,
                               row.transfers[i]->storage.begin())) << i;
      }
    }
    if (!out) { EXPECT_TRUE(received == data); }
    EXPECT_EQ(row.startedFromCallbacks, std::vector<NTSTATUS>(c.fromCallback ? c.count - 1 : 0, STATUS_PENDING));
    EXPECT_EQ(bus.DmaChainsStarted() - chainsBefore, c.count) << "every transfer runs by DMA";
  }
}

TEST_F(UdevTransferTest, ADetachEndsEveryTransferAndIsReportedOnce) {
  TestTransfer out(1, 1024), in(2, 1024, UDEV_TRANSFER_ALWAYS_PIO);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  ASSERT_EQ(UDev_EpTransfer(ext, &in.t), STATUS_PENDING);
  chip.VbusChanged(false);
  ASSERT_TRUE(out.WaitDone());
  ASSERT_TRUE(in.WaitDone());
  EXPECT_EQ(out.t.Status, STATUS_PORT_DISCONNECTED);
  EXPECT_EQ(in.t.Status, STATUS_PORT_DISCONNECTED);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_DETACHED));
  EXPECT_EQ(CountOf(UDEV_EVENT_DETACHED), 1u);
  EXPECT_EQ(set.EndpointCount, -1);
  TestTransfer refused(1, 16);
  EXPECT_EQ(UDev_EpTransfer(ext, &refused.t), STATUS_INVALID_PIPE_STATE);
}

}  // namespace
}  // namespace udev_test
