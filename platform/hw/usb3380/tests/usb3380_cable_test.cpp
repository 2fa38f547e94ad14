// The bridge behind a real cable: a scripted host end enumerates it and moves data while the test
// plays the controller-side driver at register level, serving each interrupt as it comes.
#include "platform/hw/usb3380/usb3380_cable_end.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/hw/cable/cable_host_port.h"
#include "platform/hw/cable/cable_socket.h"
#include "platform/hw/cable/tests/cable_test_support.h"
#include "platform/hw/usb3380/tests/bridge_driver_script.h"

namespace platform::hw {
namespace {

using cable::testing::HostLog;
using cable::testing::HostTransfer;
using testing::Pattern;

// The chip as the cable end reaches it, with one step of the driver's that runs right after an IN
// batch has left the chip, before the cable end asks anything more: the interleaving a driver
// thread on another processor may make.
class ChipWithStepAfterIn final : public UsbDevicePort {
 public:
  explicit ChipWithStepAfterIn(Usb3380& chip) : chip_(chip) {}
  void RunOnceAfterIn(std::function<void()> step) { step_ = std::move(step); }

  void SetListener(UsbDevicePortListener* listener) override { chip_.SetListener(listener); }
  void VbusChanged(bool present) override { chip_.VbusChanged(present); }
  void BusReset(UsbSpeed speed) override { chip_.BusReset(speed); }
  void Suspend() override { chip_.Suspend(); }
  void Resume() override { chip_.Resume(); }
  UsbHandshake Setup(const UCHAR (&packet)[8]) override { return chip_.Setup(packet); }
  UsbHandshake StatusStage() override { return chip_.StatusStage(); }
  UsbOutResult Out(UCHAR address, const UCHAR* data, size_t length) override { return chip_.Out(address, data, length); }
  UsbInResult In(UCHAR address, UCHAR* buffer, size_t capacity) override {
    UsbInResult result = chip_.In(address, buffer, capacity);
    if (result.handshake == UsbHandshake::kAck && address != 0x80 && step_) std::exchange(step_, nullptr)();
    return result;
  }
  size_t MaxPacketSize(UCHAR address) override { return chip_.MaxPacketSize(address); }
  size_t OutRoom(UCHAR address) override { return chip_.OutRoom(address); }
  bool Halted(UCHAR address) override { return chip_.Halted(address); }

 private:
  Usb3380& chip_;
  std::function<void()> step_;
};

class Usb3380CableTest : public ::testing::Test, public testing::DriverScript {
 public:
  Usb3380CableTest() : DriverScript(chip) {}

  void SetUp() override {
    chip.Attach(memory, line);
    auto [hostFd, deviceFd] = cable::CableSocketPair();
    host = std::make_unique<cable::CableHostPort>(hostFd, cable::UsbSpeed::Super, hostLog);
    end = std::make_unique<Usb3380CableEnd>(port, deviceFd);
  }
  void TearDown() override {
    end.reset();
    host.reset();
  }

  void Unmask() { W(0x14, R(0x14) | 0x80000000u); }

  // Construct and enable: the cable already carries VBUS; the pull-up brings the host's attach.
  // Then the link comes up: the chip reports a root-port reset at the cable's speed.
  bool BringTheLinkUp() {
    W(0x304, 0x4004);
    W(0x10, 0x81);
    W(0x14, 0x80001E96);
    W(0x8C, 0x80A);
    return hostLog.WaitFor("attach 3") && ServeUntil([&] { return (R(0x2C) & 0x10) != 0; });
  }

  // Serves interrupts until `wanted` holds, acknowledging the device-state causes met on the way
  // (the link may come up with more than one reset); returns with the interrupt masked. Only the
  // causes read before `wanted` looked are acknowledged: one that comes meanwhile stays for the
  // next round instead of being cleared unseen.
  bool ServeUntil(const std::function<bool()>& wanted) {
    for (int served = 0; served < 16;) {
      if (!line.WaitRaisedAfter(&raisesSeen)) break;
      if (!(R(0x28) & (1u << 12))) continue;  // raised before a mask that has since taken it back
      ++served;
      W(0x14, R(0x14) & ~0x80000000u);
      const ULONG seenCauses = R(0x2C);
      if (wanted()) return true;
      W(0x2C, seenCauses & 0xD6);
      Unmask();
    }
    ADD_FAILURE() << "the awaited interrupt never came";
    return false;
  }

  // An IN transfer on 0x82 answered by PIO: its answer comes after whatever the device sent
  // before it, and once the device has handled whatever the host sent before asking.
  void InRoundTrip() {
    HostTransfer in;
    host->SubmitIn(0x82, 1024, 1024, in.Callback());
    WritePio(0x340, 0x414, Pattern(100, 9), true);
    EXPECT_EQ(in.Get().status, cable::CableStatus::Success);
  }

  // A DMA chain of one descriptor that takes `bytes` from OUT endpoint 1 into memory at 0x20000;
  // its buffer. OutChainBytes serves the interrupt of its end and answers what it moved.
  std::vector<UCHAR>& StartOutChain(ULONG bytes) {
    outRing = &memory.Map(0x10000, 16);
    std::vector<UCHAR>& buffer = memory.Map(0x20000, bytes);
    Descriptor(*outRing, 0, 0xB0000000 | bytes, 0x20000, 0);
    W(0x328, 0x4040);
    W(0x198, 0x10000);
    W(0x180, 0x0A0F0002);
    W(0x184, 1);
    return buffer;
  }
  ULONG OutChainBytes() {
    if (!ServeUntil([&] { return (R(0x28) & 0x02) != 0; })) return 0;
    return DmaBytesDone(0x180, 0x10000, *outRing);
  }

  std::vector<UCHAR>* outRing = nullptr;
  testing::TestBusMemory memory;
  testing::TestLine line;
  uint64_t raisesSeen = 0;
  Usb3380 chip;
  ChipWithStepAfterIn port{chip};
  HostLog hostLog;
  std::unique_ptr<cable::CableHostPort> host;
  std::unique_ptr<Usb3380CableEnd> end;
};

TEST_F(Usb3380CableTest, EnumerationControlReadAndDataBothWays) {
  ASSERT_TRUE(BringTheLinkUp());
  W(0x2C, 0xD6);
  Unmask();
  EXPECT_EQ(R(0x90) & 0x1C0, 0x100u);

  // GET_DESCRIPTOR(device) answered by PIO, the status stage released by the driver.
  HostTransfer control;
  host->SubmitControl({0x80, 6, 0, 1, 0, 0, 18, 0}, {}, 512, control.Callback());
  ASSERT_TRUE(ServeUntil([&] { return (R(0x28) & 0x80) != 0; }));
  EXPECT_EQ(R(0x98), 0x01000680u);
  W(0x28, 0x80);
  W(0x2C, 0x40);
  W(0x14, R(0x14) | 0x40);
  W(0x30C, 0x33);
  std::vector<UCHAR> descriptor = Pattern(18, 1);
  WritePio(0x300, 0x314, descriptor, true);
  Unmask();
  ASSERT_TRUE(ServeUntil([&] { return (R(0x2C) & 0x40) != 0; }));  // the host began the status stage
  W(0x14, R(0x14) & ~0x40u);
  W(0x304, 8);
  Unmask();
  cable::CableHostPort::Result result = control.Get();
  EXPECT_EQ(result.status, cable::CableStatus::Success);
  EXPECT_EQ(result.data, descriptor);

  // The configuration's endpoints: 0x01 OUT by DMA, 0x82 IN by PIO.
  CreateBulk(1, 0x01, 1024);
  CreateBulk(2, 0x82, 1024);
  std::vector<UCHAR>& ring = memory.Map(0x10000, 32);
  std::vector<UCHAR>& buffer = memory.Map(0x20000, 4096);
  Descriptor(ring, 0, 0x80000000 | 2048, 0x20000, 0x10010);
  Descriptor(ring, 1, 0xB0000000 | 2048, 0x20800, 0);
  W(0x328, 0x4040);
  W(0x198, 0x10000);
  W(0x180, 0x0A0F0002);
  W(0x184, 1);
  std::vector<uint8_t> outData = Pattern(3000, 5);
  HostTransfer out;
  host->SubmitOut(0x01, outData, 1024, out.Callback());
  EXPECT_EQ(out.Get().actual, 3000u);
  ASSERT_TRUE(ServeUntil([&] { return (R(0x28) & 0x02) != 0; }));
  EXPECT_EQ(R(0x32C) & 0x4040, 0x4040u);  // the chain ended at the short packet
  EXPECT_EQ(DmaBytesDone(0x180, 0x10000, ring), 3000u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3000), outData);
  W(0x184, 2);
  W(0x180, 0);
  W(0x184, 0x0F000000);
  W(0x32C, 0x1F007A);
  W(0x328, 0);
  Unmask();

  HostTransfer in;
  host->SubmitIn(0x82, 4096, 1024, in.Callback());
  std::vector<UCHAR> inData = Pattern(1124, 9);
  WritePio(0x340, 0x414, inData, true);
  result = in.Get();
  EXPECT_EQ(result.status, cable::CableStatus::Success);
  EXPECT_TRUE(result.shortPacket);
  EXPECT_EQ(result.data, inData);

  // Data parked in endpoint 1's FIFO, then two register commands from the host on 0x0D: flush
  // that FIFO, and enable its packet-received interrupt so that the driver sees them done.
  W(0x328, 0x08);
  HostTransfer parked;
  host->SubmitOut(0x01, Pattern(1024, 3), 1024, parked.Callback());
  ASSERT_TRUE(ServeUntil([&] { return (R(0x28) & 0x02) != 0; }));
  EXPECT_EQ(R(0x330), 1024u);
  W(0x328, 0);
  Unmask();
  HostTransfer command;
  host->SubmitOut(0x0D, {0x5F, 0x00, 0x2C, 0x03, 0x00, 0x02, 0x00, 0x00, 0x5F, 0x00, 0x28, 0x03, 0x08, 0x00, 0x00, 0x00},
                  1024, command.Callback());
  EXPECT_EQ(command.Get().status, cable::CableStatus::Success);
  ASSERT_TRUE(ServeUntil([&] { return (R(0x28) & 0x02) != 0; }));
  EXPECT_EQ(R(0x330), 0u);
  W(0x328, 0);
  Unmask();

  // Halting the IN endpoint makes the host's transfer end with a STALL.
  HostTransfer stalled;
  host->SubmitIn(0x82, 1024, 1024, stalled.Callback());
  W(0x404, 0x100);
  EXPECT_EQ(stalled.Get().status, cable::CableStatus::Stall);
}

// The host may send OUT packets ahead of the chip's room (they wait at the cable end, as NAKed
// packets wait on the bus), but its transfer ends only once the chip has taken them all: here the
// FIFO holds two of four packets until a DMA chain starts and takes the rest.
TEST_F(Usb3380CableTest, AnOutTransferEndsOnlyOnceTheChipHasTakenItsPackets) {
  ASSERT_TRUE(BringTheLinkUp());
  W(0x2C, 0xD6);
  Unmask();
  CreateBulk(1, 0x01, 1024);
  CreateBulk(2, 0x82, 1024);
  std::vector<uint8_t> outData = Pattern(4096, 3);
  HostTransfer out;
  host->SubmitOut(0x01, outData, 1024, out.Callback());
  // An IN transfer asked after it: its answer follows whatever the device sent for the OUT
  // packets, an acknowledgement of all four included.
  InRoundTrip();
  EXPECT_FALSE(out.Ready());

  std::vector<UCHAR>& buffer = StartOutChain(4096);
  cable::CableHostPort::Result result = out.Get();
  EXPECT_EQ(result.status, cable::CableStatus::Success);
  EXPECT_EQ(result.actual, 4096u);
  EXPECT_EQ(OutChainBytes(), 4096u);
  EXPECT_EQ(buffer, outData);
}

// A transfer the host gives up on while its packets wait at the cable end (the chip's FIFO full)
// takes them back, and the credit they held with them: the next transfer goes out as soon as the
// chip has room, and the chip sees none of the cancelled packets.
TEST_F(Usb3380CableTest, ATransferCancelledWhileItsPacketsWaitLeavesTheCreditToTheNext) {
  ASSERT_TRUE(BringTheLinkUp());
  W(0x2C, 0xD6);
  Unmask();
  CreateBulk(1, 0x01, 1024);
  CreateBulk(2, 0x82, 1024);
  // Two packets fill the FIFO; the credit granted for them has come.
  const std::vector<uint8_t> first = Pattern(2048, 3);
  HostTransfer filling;
  host->SubmitOut(0x01, first, 1024, filling.Callback());
  EXPECT_EQ(filling.Get().actual, 2048u);
  InRoundTrip();

  // A transfer as large as all the credit left, cancelled with every packet of it waiting.
  HostTransfer cancelled;
  const uint64_t id = host->SubmitOut(0x01, Pattern(1024 * 1024, 1), 1024, cancelled.Callback());
  EXPECT_TRUE(host->Cancel(id));
  EXPECT_EQ(cancelled.Get().status, cable::CableStatus::Cancelled);
  InRoundTrip();

  const std::vector<uint8_t> next = Pattern(4096, 5);
  HostTransfer out;
  host->SubmitOut(0x01, next, 1024, out.Callback());
  std::vector<UCHAR>& buffer = StartOutChain(6144);
  cable::CableHostPort::Result result = out.Get();
  EXPECT_EQ(result.status, cable::CableStatus::Success);
  EXPECT_EQ(result.actual, 4096u);
  EXPECT_EQ(OutChainBytes(), 6144u);
  std::vector<uint8_t> both = first;
  both.insert(both.end(), next.begin(), next.end());
  EXPECT_EQ(buffer, both);
}

// IN data leaves the chip only towards a host that can take it. When the cable is pulled, the batch
// the cable end holds is lost with it, but nothing more is drained from the chip: a DMA chain
// feeding the endpoint stops where the FIFO is full, as it would with no host asking, and does
// not run to its end as if every byte had been delivered.
TEST_F(Usb3380CableTest, APulledCableDrainsNoMoreInDataFromTheChip) {
  ASSERT_TRUE(BringTheLinkUp());
  W(0x2C, 0xD6);
  Unmask();
  CreateBulk(2, 0x82, 1024);
  constexpr ULONG kChain = 1024 * 1024;
  std::vector<UCHAR>& ring = memory.Map(0x10000, 16);
  memory.Map(0x100000, kChain);
  Descriptor(ring, 0, 0xD0000000 | kChain, 0x100000, 0);  // valid, IN, end of chain
  W(0x1B8, 0x10000);
  W(0x1A0, 0x0A0F0002);
  W(0x1A4, 1);
  host->Unplug();
  ASSERT_TRUE(ServeUntil([&] { return (R(0x2C) & 0x80) != 0 && (R(0x90) & 0x400) == 0; }));
  // One batch of the cable end (256 KiB), and what the FIFO holds behind it.
  EXPECT_LE(DmaBytesDone(0x1A0, 0x10000, ring), 256u * 1024 + 16 * 1024);
}

// The driver takes an IN endpoint down (as at a USB reset) right after a batch has left it: the
// batch that left still goes to the host whole, split by the packet size it left with. Were the
// size read again after the batch, the endpoint would have none by then.
TEST_F(Usb3380CableTest, AnInEndpointTakenDownRightAfterABatchLeftStillDeliversTheBatch) {
  ASSERT_TRUE(BringTheLinkUp());
  W(0x2C, 0xD6);
  Unmask();
  CreateBulk(2, 0x82, 1024);
  port.RunOnceAfterIn([&] { W(0x340, R(0x340) & ~0x4000u); });  // the IN direction's enable
  HostTransfer in;
  host->SubmitIn(0x82, 4096, 1024, in.Callback());
  const std::vector<UCHAR> sent = Pattern(100, 5);
  WritePio(0x340, 0x414, sent, true);
  const cable::CableHostPort::Result result = in.Get();
  EXPECT_EQ(result.status, cable::CableStatus::Success);
  EXPECT_EQ(std::vector<UCHAR>(result.data.begin(), result.data.end()), sent);
  EXPECT_EQ(chip.MaxPacketSize(0x82), 0u) << "the endpoint was taken down";
}

}  // namespace
}  // namespace platform::hw
