// Drives the bridge model at register level the way the controller-side drivers do, with a
// scripted USB host on its port, a test bus memory for DMA and a recording interrupt line.
#include "platform/hw/usb3380/usb3380.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/base/verifier.h"
#include "platform/hw/usb3380/tests/bridge_driver_script.h"

namespace platform::hw {
namespace {

using testing::Pattern;
using testing::TestBusMemory;
using testing::TestLine;
using testing::TestListener;

class Usb3380Test : public ::testing::Test, public testing::DriverScript {
 public:
  Usb3380Test() : DriverScript(chip) {}
  void SetUp() override {
    chip.Attach(memory, line);
    chip.SetListener(&listener);
  }

  // What the library does at construct and enable, then the cable attaching and resetting.
  void Connect(UsbSpeed speed = UsbSpeed::kHigh) {
    W(0x304, 0x4004);
    W(0x10, 0x81);
    W(0x14, 0x80001E96);
    W(0x8C, 0x80A);
    chip.VbusChanged(true);
    chip.BusReset(speed);
    W(0x2C, 0xD7);
  }

  TestBusMemory memory;
  TestLine line;
  TestListener listener;
  Usb3380 chip;
};

TEST_F(Usb3380Test, AttachResetSpeedAndInterruptLine) {
  W(0x304, 0x4004);
  W(0x10, 0x81);
  W(0x14, 0x80001E96);
  EXPECT_FALSE(line.asserted);
  chip.VbusChanged(true);  // the cable is plugged in: VBUS change raises the line
  EXPECT_TRUE(line.asserted);
  EXPECT_TRUE(R(0x28) & (1u << 12));
  EXPECT_EQ(R(0x2C) & 0x80, 0x80u);
  EXPECT_EQ(R(0x8C) & 0x400, 0x400u);
  EXPECT_FALSE(listener.present);  // not on the bus before the pull-up

  W(0x14, R(0x14) & ~0x80000000u);  // the ISR masks the PCI interrupt
  EXPECT_FALSE(line.asserted);
  EXPECT_FALSE(R(0x28) & (1u << 12));
  W(0x2C, 0x80);  // the DPC acknowledges and unmasks: nothing left pending
  W(0x14, R(0x14) | 0x80000000u);
  EXPECT_FALSE(line.asserted);

  W(0x8C, 0x80A);
  EXPECT_TRUE(listener.present);
  struct Case {
    UsbSpeed speed;
    ULONG bits;
  };
  for (Case c : {Case{UsbSpeed::kFull, 0x40}, Case{UsbSpeed::kHigh, 0x80}, Case{UsbSpeed::kSuper, 0x100}}) {
    chip.BusReset(c.speed);
    EXPECT_EQ(R(0x90) & 0x9C0, 0x800u | c.bits);
    EXPECT_TRUE(R(0x2C) & 0x10);
    EXPECT_TRUE(line.asserted);
    W(0x2C, 0x10);
    EXPECT_FALSE(line.asserted);
  }
  EXPECT_EQ(R(0x820) >> 16 & 0xFF, 0x11u);  // the SuperSpeed link is up

  W(0x8C, 0x800);  // the device leaves the bus
  EXPECT_FALSE(listener.present);
  EXPECT_EQ(R(0x90) & 0x1C0, 0u);
}

TEST_F(Usb3380Test, TheAssertedBitHoldsUntilTheLineHasFallen) {
  W(0x10, 0x81);
  W(0x14, 0x80001E96);
  chip.VbusChanged(true);
  ASSERT_TRUE(line.asserted);
  // An ISR that runs while the falling line is on its way must still find it asserted.
  ULONG seenWhileLowering = 0;
  line.onLower = [&] { seenWhileLowering = R(0x28) & (1u << 12); };
  W(0x2C, 0x80);
  EXPECT_FALSE(line.asserted);
  EXPECT_EQ(seenWhileLowering, 1u << 12);
  EXPECT_EQ(R(0x28) & (1u << 12), 0u);
}

TEST_F(Usb3380Test, SuspendResumeDetachAndRemoteWakeup) {
  Connect();
  chip.Suspend();
  EXPECT_EQ(R(0x2C) & 0x0C, 0x0Cu);
  W(0x2C, 0x05);  // the library acknowledges the change; the request itself is a level
  EXPECT_EQ(R(0x2C) & 0x0C, 0x08u);
  EXPECT_FALSE(line.asserted);

  W(0x90, 0x20);  // resume signalling while remote wake-up is enabled (0x8C bit 1)
  EXPECT_EQ(listener.wakeups, 1);
  chip.Resume();
  EXPECT_EQ(R(0x2C) & 0x0E, 0x06u);
  W(0x2C, 0x06);

  chip.VbusChanged(false);
  EXPECT_TRUE(line.asserted);
  EXPECT_EQ(R(0x2C) & 0x80, 0x80u);
  EXPECT_EQ(R(0x8C) & 0x400, 0u);
  EXPECT_FALSE(listener.present);
  UCHAR setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
  EXPECT_EQ(chip.Setup(setup), UsbHandshake::kNoResponse);
}

TEST_F(Usb3380Test, ControlReadByPioWithHeldStatusStage) {
  Connect();
  UCHAR setup[8] = {0x80, 6, 0, 1, 0, 0, 0x40, 0};  // GET_DESCRIPTOR(device), wLength 64
  ASSERT_EQ(chip.Setup(setup), UsbHandshake::kAck);
  EXPECT_TRUE(line.asserted);
  EXPECT_EQ(R(0x28) & 0x80, 0x80u);
  EXPECT_EQ(R(0x98), 0x01000680u);
  EXPECT_EQ(R(0x9C), 0x00400000u);

  // SETUP handler: acknowledge, enable the control status interrupt, reply by PIO.
  W(0x28, 0x80);
  W(0x2C, 0x40);
  W(0x14, R(0x14) | 0x40);
  W(0x30C, 0x33);
  EXPECT_FALSE(line.asserted);
  W(0x308, 4);
  W(0x30C, 5);
  EXPECT_EQ(R(0x310), 128u);  // room in endpoint 0's FIFO at high speed
  std::vector<UCHAR> descriptor = Pattern(18, 1);
  WritePio(0x300, 0x314, descriptor, true);

  UCHAR buffer[64];
  UsbInResult in = chip.In(0x80, buffer, sizeof buffer);
  EXPECT_EQ(in.handshake, UsbHandshake::kAck);
  ASSERT_EQ(in.length, 18u);
  EXPECT_TRUE(in.shortPacket);
  EXPECT_EQ(std::vector<UCHAR>(buffer, buffer + 18), descriptor);
  EXPECT_TRUE(R(0x28) & 1);  // packet sent, enabled by 4
  W(0x308, 0);

  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kNak);  // held until the library ends the phase
  EXPECT_TRUE(line.asserted);
  EXPECT_EQ(R(0x2C) & 0x40, 0x40u);
  W(0x14, R(0x14) & ~0x40u);
  W(0x304, 8);
  EXPECT_TRUE(listener.Ready(0x00));
  EXPECT_FALSE(line.asserted);
  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kAck);

  W(0x304, 0x100);  // a stalled request: data and status stages STALL until the next SETUP
  EXPECT_EQ(chip.In(0x80, buffer, sizeof buffer).handshake, UsbHandshake::kStall);
  chip.Setup(setup);
  EXPECT_EQ(R(0x304) & 1, 0u);
}

TEST_F(Usb3380Test, StatusStageRetriedBeforeSetupHandledStillInterrupts) {
  Connect();
  UCHAR setAddress[8] = {0x00, 5, 7, 0, 0, 0, 0, 0};
  chip.Setup(setAddress);
  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kNak);  // the host is faster than the DPC
  W(0x28, 0x80);
  W(0x2C, 0x40);  // the SETUP handler's acknowledgement must not lose the waiting status stage
  W(0x14, R(0x14) | 0x40);
  W(0xA4, 7);
  EXPECT_EQ(R(0x2C) & 0x40, 0x40u);
  EXPECT_TRUE(line.asserted);
  W(0x14, R(0x14) & ~0x40u);
  W(0x304, 8);
  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kAck);
  EXPECT_EQ(R(0xA4), 7u);
}

TEST_F(Usb3380Test, AStalledStatusStageEndsTheHostsRetries) {
  Connect();
  UCHAR vendor[8] = {0x40, 0x77, 0, 0, 0, 0, 0, 0};
  chip.Setup(vendor);
  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kNak);  // retried until the library answers
  W(0x28, 0x80);
  W(0x304, 0x100);  // the library refuses the request
  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kStall);
  W(0x2C, 0x40);  // the host no longer retries: nothing latches the control status again
  EXPECT_EQ(R(0x2C) & 0x40, 0u);
}

TEST_F(Usb3380Test, BulkOutByPioKeepsWhatDidNotFitAndNaksAfterShortPacket) {
  Connect();
  CreateBulk(1, 0x01, 512);
  std::vector<UCHAR> data = Pattern(700, 3);
  UsbOutResult out = chip.Out(0x01, data.data(), data.size());
  EXPECT_EQ(out.handshake, UsbHandshake::kAck);
  EXPECT_EQ(out.accepted, 700u);
  ULONG more = 0;
  EXPECT_EQ(chip.Out(0x01, reinterpret_cast<UCHAR*>(&more), 4).handshake, UsbHandshake::kNak);

  // A 512-byte transfer reads only its part; the rest stays for the next transfer.
  W(0x328, 0x28);
  EXPECT_TRUE(R(0x28) & 0x02);
  EXPECT_EQ(R(0x330), 700u);
  W(0x32C, 0x0B);
  EXPECT_EQ(ReadPio(0x334, 512), std::vector<UCHAR>(data.begin(), data.begin() + 512));
  W(0x328, 0);
  EXPECT_FALSE(R(0x28) & 0x02);

  W(0x328, 0x28);
  EXPECT_EQ(R(0x330), 188u);
  W(0x32C, 0x0B);
  EXPECT_EQ(ReadPio(0x334, 188), std::vector<UCHAR>(data.begin() + 512, data.end()));
  EXPECT_EQ(R(0x330), 0u);
  EXPECT_TRUE(R(0x32C) & 0x20);  // the short packet ended this transfer
  listener.ready.clear();
  W(0x32C, 0x7A);
  W(0x328, 0);
  EXPECT_TRUE(listener.Ready(0x01));  // the NAK is released
  EXPECT_EQ(chip.Out(0x01, reinterpret_cast<UCHAR*>(&more), 4).handshake, UsbHandshake::kAck);

  listener.ready.clear();
  W(0x324, 0x100);  // halted: the host's waiting transfer must hear of it
  EXPECT_TRUE(listener.Ready(0x01));
  EXPECT_EQ(chip.Out(0x01, data.data(), 512).handshake, UsbHandshake::kStall);
}

TEST_F(Usb3380Test, BulkInByPioSendsFullThenZeroLengthPacket) {
  Connect();
  CreateBulk(2, 0x82, 512);
  W(0x408, 4);  // IN interrupt enable of endpoint 2
  W(0x40C, 4);
  EXPECT_EQ(R(0x410), 2048u);
  std::vector<UCHAR> data = Pattern(512, 9);
  WritePio(0x340, 0x414, data, false);
  EXPECT_TRUE(listener.Ready(0x82));
  UCHAR buffer[2048];
  UsbInResult in = chip.In(0x82, buffer, sizeof buffer);
  EXPECT_EQ(in.length, 512u);
  EXPECT_FALSE(in.shortPacket);
  EXPECT_EQ(std::vector<UCHAR>(buffer, buffer + 512), data);
  EXPECT_TRUE(R(0x28) & (1u << 18));  // packet sent on endpoint 2's IN side
  EXPECT_EQ(chip.In(0x82, buffer, sizeof buffer).handshake, UsbHandshake::kNak);

  WritePio(0x340, 0x414, {}, true);  // byte count 0 on a packet boundary: a zero-length packet
  in = chip.In(0x82, buffer, sizeof buffer);
  EXPECT_EQ(in.handshake, UsbHandshake::kAck);
  EXPECT_EQ(in.length, 0u);
  EXPECT_TRUE(in.shortPacket);
  EXPECT_TRUE(R(0x40C) & 0x400);  // drained

  EXPECT_EQ(chip.In(0x83, buffer, sizeof buffer).handshake, UsbHandshake::kNoResponse);  // not configured
  WritePio(0x340, 0x414, Pattern(600, 1), false);
  EXPECT_EQ(chip.In(0x82, buffer, 100).handshake, UsbHandshake::kBabble);
}

TEST_F(Usb3380Test, DmaOutWalksTheRingAndStopsAtTheShortPacket) {
  Connect();
  CreateBulk(1, 0x01, 512);
  std::vector<UCHAR>& ring = memory.Map(0x10000, 64);
  std::vector<UCHAR>& buffer = memory.Map(0x20000, 2048);
  Descriptor(ring, 0, 0x80000000 | 1024, 0x20000, 0x10010);
  Descriptor(ring, 1, 0xB0000000 | 1024, 0x20400, 0x10020);
  W(0x328, 0x4040);
  W(0x198, 0x10000);
  W(0x180, 0x0A0F0002);
  W(0x184, 1);

  std::vector<UCHAR> data = Pattern(1500, 5);
  UsbOutResult out = chip.Out(0x01, data.data(), data.size());
  EXPECT_EQ(out.accepted, 1500u);
  EXPECT_EQ(std::vector<UCHAR>(buffer.begin(), buffer.begin() + 1500), data);
  EXPECT_EQ(R(0x32C) & 0x4060, 0x4060u);  // short packet received, chain ended at it, DMA done
  EXPECT_TRUE(R(0x28) & 0x02);
  EXPECT_TRUE(line.asserted);
  EXPECT_TRUE(R(0x184) & (1u << 25));
  EXPECT_EQ(DmaBytesDone(0x180, 0x10000, ring), 1500u);

  W(0x184, 2);  // DMA status = 2, control = 0, status = 0x0F000000, endpoint status 0x1F007A
  W(0x180, 0);
  W(0x184, 0x0F000000);
  W(0x32C, 0x1F007A);
  W(0x328, 0);
  EXPECT_FALSE(R(0x28) & 0x02);
  EXPECT_FALSE(line.asserted);
}

TEST_F(Usb3380Test, DmaOutFilledByCountLeavesTheRestInTheFifo) {
  Connect();
  CreateBulk(3, 0x03, 512);
  std::vector<UCHAR>& ring = memory.Map(0x10000, 16);
  memory.Map(0x20000, 512);
  Descriptor(ring, 0, 0xB0000000 | 512, 0x20000, 0);
  W(0x368, 0x4040);
  W(0x1D8, 0x10000);
  W(0x1C0, 0x0A0F0002);
  W(0x1C4, 1);
  std::vector<UCHAR> data = Pattern(1024, 2);
  EXPECT_EQ(chip.Out(0x03, data.data(), data.size()).accepted, 1024u);
  ULONG status = R(0x36C);
  EXPECT_EQ(status & 0x4040, 0x4000u);  // done by count, not at a short packet
  W(0x36C, 0x0A);
  EXPECT_FALSE(R(0x36C) & 0x400);  // FIFO not empty: the next transfer's packet is kept
  EXPECT_EQ(R(0x370), 512u);
}

TEST_F(Usb3380Test, DmaOutStartedOnAFullFifoTellsTheWaitingHostThereIsRoom) {
  Connect();
  CreateBulk(1, 0x01, 512);
  std::vector<UCHAR>& ring = memory.Map(0x10000, 16);
  std::vector<UCHAR>& buffer = memory.Map(0x20000, 0x4000);
  std::vector<UCHAR> data = Pattern(0x4000, 6);
  UsbOutResult out = chip.Out(0x01, data.data(), data.size());
  ASSERT_EQ(out.handshake, UsbHandshake::kNak);  // no transfer yet: the FIFO fills and the host waits
  size_t queued = out.accepted;
  ASSERT_GT(queued, 0u);

  listener.ready.clear();
  Descriptor(ring, 0, 0xB0000000 | 0x4000, 0x20000, 0);
  W(0x328, 0x4040);
  W(0x198, 0x10000);
  W(0x180, 0x0A0F0002);
  W(0x184, 1);  // the chain drains the FIFO into memory
  EXPECT_TRUE(listener.Ready(0x01));
  out = chip.Out(0x01, data.data() + queued, data.size() - queued);
  EXPECT_EQ(out.handshake, UsbHandshake::kAck);
  EXPECT_EQ(buffer, data);
}

TEST_F(Usb3380Test, OutRoomCountsTheFifoAndWhatARunningChainHasLeft) {
  Connect();
  EXPECT_EQ(chip.OutRoom(0x01), 0u);  // not configured
  CreateBulk(1, 0x01, 512);
  EXPECT_EQ(chip.OutRoom(0x81), 0u);
  EXPECT_EQ(chip.OutRoom(0x01), 2048u);
  std::vector<UCHAR> data = Pattern(0x1000, 4);
  ASSERT_EQ(chip.Out(0x01, data.data(), 512).accepted, 512u);
  EXPECT_EQ(chip.OutRoom(0x01), 1536u);

  std::vector<UCHAR>& ring = memory.Map(0x10000, 32);
  memory.Map(0x20000, 0x1000);
  Descriptor(ring, 0, 0x80000000 | 0x800, 0x20000, 0x10010);
  Descriptor(ring, 1, 0xB0000000 | 0x800, 0x20800, 0);
  W(0x328, 0x4040);
  W(0x198, 0x10000);
  W(0x180, 0x0A0F0002);
  listener.ready.clear();
  W(0x184, 1);  // the chain takes the queued packet and has room for 3.5 KiB more
  EXPECT_TRUE(listener.Ready(0x01));
  EXPECT_EQ(chip.OutRoom(0x01), 2048u + 0xE00);
  ASSERT_EQ(chip.Out(0x01, data.data(), 0xC00).accepted, 0xC00u);
  EXPECT_EQ(chip.OutRoom(0x01), 2048u + 0x200);

  W(0x324, 0x100);  // halted: nothing is taken
  EXPECT_EQ(chip.OutRoom(0x01), 0u);
}

TEST_F(Usb3380Test, DmaInFillsTheFifoAndEndsWithAShortPacket) {
  Connect();
  CreateBulk(2, 0x82, 512);
  std::vector<UCHAR>& ring = memory.Map(0x10000, 32);
  std::vector<UCHAR>& source = memory.Map(0x30000, 1100);
  source = Pattern(1100, 4);
  Descriptor(ring, 0, 0xC0000000 | 1000, 0x30000, 0x10010);
  Descriptor(ring, 1, 0xF8000000 | 100, 0x30000 + 1000, 0);
  W(0x408, 0x4000);
  W(0x1B8, 0x10000);
  W(0x1A0, 0x0A0F0002);
  W(0x1A4, 1);
  EXPECT_TRUE(listener.Ready(0x82));

  std::vector<UCHAR> got(4096);
  size_t total = 0;
  for (;;) {
    UsbInResult in = chip.In(0x82, got.data() + total, got.size() - total);
    ASSERT_EQ(in.handshake, UsbHandshake::kAck);
    total += in.length;
    if (in.shortPacket) break;
  }
  got.resize(total);
  EXPECT_EQ(got, source);
  EXPECT_TRUE(R(0x40C) & 0x4000);
  EXPECT_TRUE(R(0x28) & (1u << 18));
  EXPECT_TRUE(R(0x40C) & 0x400);
}

TEST_F(Usb3380Test, DmaToAnUnmappedAddressIsReportedAndEndsTheChain) {
  Connect();
  CreateBulk(1, 0x01, 512);
  std::vector<UCHAR>& ring = memory.Map(0x10000, 16);
  Descriptor(ring, 0, 0xB0000000 | 512, 0x90000, 0);
  W(0x198, 0x10000);
  W(0x180, 0x0A0F0002);
  ScopedVerifierCapture capture;
  W(0x184, 1);
  std::vector<UCHAR> data = Pattern(512, 0);
  chip.Out(0x01, data.data(), data.size());
  EXPECT_TRUE(capture.Saw("not mapped"));
  EXPECT_EQ(R(0x184) & 0x82000000, 0x82000000u);
}

// The driver's EEPROM sequences: wait for ready, then read or write one dword.
class EepromDriver {
 public:
  explicit EepromDriver(Usb3380& chip) : chip_(chip) {}
  ULONG Cfg(ULONG o) { return chip_.ReadConfig(o, 4); }
  void Cfg(ULONG o, ULONG v) { chip_.WriteConfig(o, 4, v); }
  bool Command(ULONG word) {
    Cfg(0x260, word);
    for (int i = 0; i < 10000; ++i)
      if (!(Cfg(0x260) & (1u << 18))) return true;
    return false;
  }
  bool Ready(ULONG* ready) {
    ULONG v = Cfg(0x260);
    ULONG base = v & 0x8EFF1FFF;
    if (v & (1u << 19)) {
      Cfg(0x260, base | 0x6000);
      base = v & 0x8EF71FFF;
    }
    for (int i = 0; i < 10000; ++i) {
      Command(base | 0xA000);
      *ready = Cfg(0x260);
      if (!(*ready & (1u << 24))) return true;
    }
    return false;
  }
  static ULONG Address(ULONG dword) { return (dword & 0x1FFF) | ((dword & 0x2000) ? 0x100000 : 0); }
  bool Read(ULONG dword, ULONG* value) {
    ULONG ready;
    if (!Ready(&ready)) return false;
    if ((ready & 0xC00000) == 0xC00000) Cfg(0x26C, Cfg(0x26C) & ~0xFFu);
    if (!Command((ready & 0xFFEF6000) | 0x6000 | Address(dword))) return false;
    *value = Cfg(0x264);
    return true;
  }
  bool Write(ULONG dword, ULONG value) {
    ULONG ready;
    if (!Ready(&ready)) return false;
    if ((ready & 0xC00000) == 0xC00000) Cfg(0x26C, Cfg(0x26C) & ~0xFFu);
    Command((ready & 0xFFEF0000) | 0xC000);
    Cfg(0x264, value);
    return Command((ready & 0xFFEF0000) | 0x4000 | Address(dword));
  }

 private:
  Usb3380& chip_;
};

TEST(Usb3380Eeprom, ReadsAndWritesWithTwoAndThreeByteAddressing) {
  for (bool threeByte : {false, true}) {
    SCOPED_TRACE(threeByte ? "three-byte" : "two-byte");
    std::vector<UCHAR> image(threeByte ? 0x20000 : 0x10000, 0xFF);
    image[0x8004] = 0x11, image[0x8005] = 0x22, image[0x8006] = 0x33, image[0x8007] = 0x44;
    Usb3380 chip({0xAB, image, threeByte});
    EXPECT_EQ(chip.ReadConfig(0, 4), 0x338110B5u);
    EXPECT_EQ((chip.ReadConfig(0x260, 4) >> 22) & 3, threeByte ? 3u : 2u);
    if (threeByte) chip.WriteConfig(0x26C, 4, 0x01);  // left on the second 64 KB by someone else
    EepromDriver driver(chip);
    ULONG value = 0;
    ASSERT_TRUE(driver.Read(0x2001, &value));  // dword 0x2001 needs address bit 13
    EXPECT_EQ(value, 0x44332211u);
    ASSERT_TRUE(driver.Write(0x0003, 0xCAFEF00D));
    ASSERT_TRUE(driver.Read(0x0003, &value));  // waits out the write cycle first
    EXPECT_EQ(value, 0xCAFEF00Du);
    std::vector<UCHAR> after = chip.EepromContents();
    EXPECT_EQ(after[12], 0x0D);
    EXPECT_EQ(after[15], 0xCA);
    if (threeByte) {
      chip.WriteConfig(0x26C, 4, 0x01);  // the third address byte reaches the upper half
      chip.WriteConfig(0x260, 4, 0x6000 | 0x0003);
      EXPECT_EQ(chip.ReadConfig(0x264, 4), 0xFFFFFFFFu);
    }
  }
}

TEST(Usb3380Eeprom, HungCommandTimesOutAndWriteNeedsEnable) {
  Usb3380 chip;
  EepromDriver driver(chip);
  chip.SetEepromCommandsHang(true);
  EXPECT_FALSE(driver.Command(0x6000));
  EXPECT_TRUE(chip.ReadConfig(0x260, 4) & (1u << 18));
  chip.SetEepromCommandsHang(false);
  EXPECT_TRUE(driver.Command(0x6000));

  ScopedVerifierCapture capture;
  chip.WriteConfig(0x264, 4, 0x12345678);
  chip.WriteConfig(0x260, 4, 0x4000);
  EXPECT_TRUE(capture.Saw("write enable"));
  EXPECT_EQ(chip.EepromContents()[0], 0xFF);
}

TEST_F(Usb3380Test, AccessesTheModelDoesNotKnowAreCaught) {
  struct Case {
    const char* what;
    std::function<void(Usb3380Test&)> access;
  };
  std::vector<Case> cases = {
      {"unknown register", [](Usb3380Test& t) { t.R(0x3A0); }},
      {"unknown register", [](Usb3380Test& t) { t.W(0x84, 1); }},
      {"no meaning there", [](Usb3380Test& t) { t.W(0x14, 0x1); }},
      {"indexed register", [](Usb3380Test& t) { t.W(0x30, 0x55), t.R(0x34); }},
      {"feature the chip does not have", [](Usb3380Test& t) { t.W(0x324, 0x0200); }},
      {"empty FIFO", [](Usb3380Test& t) { t.R(0x334); }},
      {"configuration write", [](Usb3380Test& t) { t.chip.WriteConfig(0x40, 4, 0); }},
      {"BAR 1", [](Usb3380Test& t) { t.chip.ReadRegister(1, 0, 4); }},
  };
  for (const Case& c : cases) {
    ScopedVerifierCapture capture;
    c.access(*this);
    EXPECT_TRUE(capture.Saw(c.what)) << c.what;
  }
  EXPECT_EQ(R(0x14), 0u);  // the refused write changed nothing
}

TEST_F(Usb3380Test, SubWordWritesKeepTheOtherBytes) {
  W(0x810, 0x00110000);
  chip.WriteRegister(0, 0x810, 1, 5);  // the selector as a byte write
  EXPECT_EQ(R(0x810), 0x00110005u);
  W(0x180, 0x0A0F0002);
  chip.WriteRegister(0, 0x183, 1, 0);  // byte 3 of the DMA control word
  EXPECT_EQ(R(0x180), 0x000F0002u);
}

TEST_F(Usb3380Test, RegisterCommandsThroughEndpoint0D) {
  Connect();
  CreateBulk(1, 0x01, 512);
  std::vector<UCHAR> data = Pattern(512, 1);
  chip.Out(0x01, data.data(), data.size());
  EXPECT_EQ(R(0x330), 512u);
  UCHAR flush[8] = {0x5F, 0x00, 0x2C, 0x03, 0x00, 0x02, 0x00, 0x00};  // 0x200 to 0x32C
  UsbOutResult out = chip.Out(0x0D, flush, sizeof flush);
  EXPECT_EQ(out.handshake, UsbHandshake::kAck);
  EXPECT_EQ(R(0x330), 0u);

  ScopedVerifierCapture capture;
  UCHAR badTag[8] = {0x60, 0x00, 0x2C, 0x03, 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(chip.Out(0x0D, badTag, sizeof badTag).handshake, UsbHandshake::kStall);
  UCHAR dma[8] = {0x5F, 0x00, 0x98, 0x01, 0x00, 0x00, 0x01, 0x00};  // DMA descriptor pointer
  EXPECT_EQ(chip.Out(0x0D, dma, sizeof dma).handshake, UsbHandshake::kStall);
  EXPECT_TRUE(capture.Saw("outside the endpoint registers"));
  EXPECT_EQ(R(0x198), 0u);
  EXPECT_EQ(chip.Out(0x0D, flush, 5).handshake, UsbHandshake::kStall);
}

}  // namespace
}  // namespace platform::hw
