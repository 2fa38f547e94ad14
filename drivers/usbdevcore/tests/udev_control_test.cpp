// Control requests on endpoint 0 as the host sends them: the standard requests the library answers
// from the descriptor set, the device state machine's events, endpoint creation against the
// configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "drivers/usbdevcore/library_extension.h"
#include "platform/base/platform_clock.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/irql.h"
#include "testkit/udev_test_client.h"

namespace udev_test {
namespace {

std::vector<UCHAR> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const UCHAR*>(p);
  return std::vector<UCHAR>(b, b + n);
}

std::vector<UCHAR> StringDescriptor(const char* text) {
  std::vector<UCHAR> d = {static_cast<UCHAR>(2 + 2 * std::strlen(text)), 3};
  for (const char* c = text; *c; ++c) d.insert(d.end(), {static_cast<UCHAR>(*c), 0});
  return d;
}

constexpr UCHAR kBos[22] = {0x05, 0x0F, 0x16, 0x00, 0x02, 0x07, 0x10, 0x02, 0x02, 0x00, 0x00,
                            0x00, 0x0A, 0x10, 0x03, 0x00, 0x0E, 0x00, 0x01, 0x04, 0x41, 0x00};

struct Request {
  const char* what;
  std::array<UCHAR, 8> setup;
  bool stalls;
  std::vector<UCHAR> reply;  // for reads
};

class UdevControlTest : public UdevTest {
 public:
  using UdevTest::UdevTest;
  void Expect(const Request& r) {
    SCOPED_TRACE(r.what);
    ControlResult result = host->Control(r.setup);
    if (r.stalls) {
      EXPECT_EQ(result.handshake, UsbHandshake::kStall);
      return;
    }
    EXPECT_EQ(result.handshake, UsbHandshake::kAck);
    EXPECT_EQ(result.data, r.reply);
  }
};

TEST_F(UdevControlTest, StandardRequestsAtHighSpeed) {
  Connect(UsbSpeed::kHigh);
  EXPECT_EQ(Reg(0xA4), 5u);
  EXPECT_EQ(set.Speed, static_cast<ULONG>(UDEV_SPEED_HIGH));
  EXPECT_EQ(USHORT{device.bcdUSB}, 0x0210);  // a USB 3.0 part at high speed
  std::vector<UCHAR> deviceBytes = Bytes(&device, 18);
  const Request requests[] = {
      {"device descriptor", SetupPacket(0x80, 6, 0x0100, 0, 64), false, deviceBytes},
      {"device descriptor cut to wLength", SetupPacket(0x80, 6, 0x0100, 0, 8), false,
       std::vector<UCHAR>(deviceBytes.begin(), deviceBytes.begin() + 8)},
      {"configuration", SetupPacket(0x80, 6, 0x0200, 0, 255), false, highSpeed},
      {"other-speed configuration: its own wTotalLength", SetupPacket(0x80, 6, 0x0700, 0, 255), false, fullSpeed},
      {"device qualifier", SetupPacket(0x80, 6, 0x0600, 0, 255), false, Bytes(&qualifier, 10)},
      {"language IDs unchanged", SetupPacket(0x80, 6, 0x0300, 0, 255), false, languages},
      {"string 1", SetupPacket(0x80, 6, 0x0301, 0x409, 255), false, StringDescriptor("Maker")},
      {"string 2", SetupPacket(0x80, 6, 0x0302, 0x409, 255), false, StringDescriptor("Link bridge")},
      {"string without a text", SetupPacket(0x80, 6, 0x0303, 0x409, 255), true, {}},
      {"string 9", SetupPacket(0x80, 6, 0x0309, 0x409, 255), true, {}},
      {"string 200", SetupPacket(0x80, 6, 0x03C8, 0x409, 255), true, {}},
      {"BOS from bcdUSB 0x0210", SetupPacket(0x80, 6, 0x0F00, 0, 255), false, Bytes(kBos, 22)},
      {"unknown descriptor type", SetupPacket(0x80, 6, 0x2100, 0, 255), true, {}},
      {"device status", SetupPacket(0x80, 0, 0, 0, 2), false, {0, 0}},
      {"device status cut to wLength", SetupPacket(0x80, 0, 0, 0, 1), false, {0}},
      {"interface status while unconfigured", SetupPacket(0x81, 0, 0, 0, 2), true, {}},
      {"configuration value", SetupPacket(0x80, 8, 0, 0, 1), false, {0}},
      {"interface", SetupPacket(0x81, 10, 0, 0, 1), false, {0}},
      {"U1 below SuperSpeed", SetupPacket(0x00, 1, 48, 0, 0), true, {}},
      {"remote wake-up the configuration does not declare", SetupPacket(0x00, 1, 1, 0, 0), true, {}},
      {"SET_FEATURE(remote wake-up)", SetupPacket(0x00, 3, 1, 0, 0), true, {}},
      {"vendor request", SetupPacket(0x40, 0x77, 0, 0, 0), true, {}},
      {"isochronous delay", SetupPacket(0x00, 49, 0x1234, 0, 0), false, {}},
  };
  for (const Request& r : requests) Expect(r);
  EXPECT_EQ(Reg(0xD0), 0x1234u);

  Configure();
  const Request configured[] = {
      {"configuration value", SetupPacket(0x80, 8, 0, 0, 1), false, {1}},
      {"interface status", SetupPacket(0x81, 0, 0, 0, 64), false, {0, 0}},
      {"interface status cut to wLength", SetupPacket(0x81, 0, 0, 0, 1), false, {0}},
      {"endpoint status", SetupPacket(0x82, 0, 0, 0x82, 2), false, {0, 0}},
      {"halt", SetupPacket(0x02, 3, 0, 0x82, 0), false, {}},
      {"endpoint status while halted", SetupPacket(0x82, 0, 0, 0x82, 2), false, {1, 0}},
      {"clear halt", SetupPacket(0x02, 1, 0, 0x82, 0), false, {}},
      {"endpoint status after the clear", SetupPacket(0x82, 0, 0, 0x82, 2), false, {0, 0}},
      {"status of an endpoint the configuration lacks", SetupPacket(0x82, 0, 0, 0x83, 2), true, {}},
      {"SET_INTERFACE to an alternate setting", SetupPacket(0x01, 11, 1, 0, 0), true, {}},
      {"SET_INTERFACE beyond bNumInterfaces", SetupPacket(0x01, 11, 0, 1, 0), true, {}},
  };
  for (const Request& r : configured) Expect(r);
}

TEST_F(UdevControlTest, StandardRequestsAtSuperSpeed) {
  Connect(UsbSpeed::kSuper);
  EXPECT_EQ(set.Speed, static_cast<ULONG>(UDEV_SPEED_SUPER));
  EXPECT_EQ(USHORT{device.bcdUSB}, 0x0300);
  EXPECT_EQ(device.bMaxPacketSize0, 9);
  EXPECT_EQ(Indexed(11) >> 28, 3u);  // the first control read was seen at SuperSpeed
  Configure();
  const Request requests[] = {
      {"configuration", SetupPacket(0x80, 6, 0x0200, 0, 255), false, superSpeed},
      {"other speed", SetupPacket(0x80, 6, 0x0700, 0, 255), false, highSpeed},
      {"BOS", SetupPacket(0x80, 6, 0x0F00, 0, 255), false, Bytes(kBos, 22)},
      {"U1 on", SetupPacket(0x00, 3, 48, 0, 0), false, {}},
      {"LTM on", SetupPacket(0x00, 3, 50, 0, 0), false, {}},
      {"device status with U1 and LTM", SetupPacket(0x80, 0, 0, 0, 2), false, {20, 0}},
      {"U1 off", SetupPacket(0x00, 1, 48, 0, 0), false, {}},
      {"device status with LTM", SetupPacket(0x80, 0, 0, 0, 2), false, {16, 0}},
      {"test mode is USB 2.0 signalling only", SetupPacket(0x00, 3, 2, 0x0400, 0), true, {}},
      {"SET_SEL of another length", SetupPacket(0x00, 48, 0, 0, 5), true, {}},
  };
  for (const Request& r : requests) Expect(r);
  EXPECT_EQ(Reg(0xC8), 0x80u);
  EXPECT_EQ(Reg(0x94), 0u);

  std::vector<UCHAR> sel = {1, 2, 3, 4, 5, 6};
  ControlResult result = host->Control(SetupPacket(0x00, 48, 0, 0, 6), sel);
  EXPECT_EQ(result.handshake, UsbHandshake::kAck);
  EXPECT_EQ(Bytes(LibraryOf(ext)->SelBuffer, 6), sel);
  // A peer that sends more than wLength: only the request's 6 bytes are read.
  std::vector<UCHAR> longer = {11, 12, 13, 14, 15, 16, 17, 18};
  EXPECT_EQ(host->Control(SetupPacket(0x00, 48, 0, 0, 6), longer).handshake, UsbHandshake::kAck);
  EXPECT_EQ(Bytes(LibraryOf(ext)->SelBuffer, 6), std::vector<UCHAR>(longer.begin(), longer.begin() + 6));
  EXPECT_EQ(LibraryOf(ext)->U1Value, 0);
  EXPECT_EQ(LibraryOf(ext)->U2Value, 0);
  Expect({"configuration value after it", SetupPacket(0x80, 8, 0, 0, 1), false, {1}});

  ASSERT_EQ(host->Control(SetupPacket(0x01, 3, 0, 0x0100, 0)).handshake, UsbHandshake::kAck);  // function suspend
  EXPECT_EQ(set.DeviceState, static_cast<ULONG>(UDEV_DEVICE_SUSPENDED));
  EXPECT_EQ(Events().back(), static_cast<ULONG>(UDEV_EVENT_SUSPEND));
}

// The host's status stage of a request waits for the library's answer to that request, even when
// the DPC last served a request it stalled while the host was already retrying its status stage.
// The test runs the DPC itself, so that the next SETUP arrives exactly after the DPC has read the
// chip's causes and before it acts on them.
TEST_F(UdevControlTest, AStalledRequestLeavesNoStatusStageToServe) {
  Connect();
  LibraryOf(ext)->ClientHandlesInterrupt = TRUE;  // the ISR still masks the chip; no DPC is queued
  KeFlushQueuedDpcs();
  const std::array<UCHAR, 8> vendor = SetupPacket(0x40, 0x77, 0, 0, 0);  // stalled by the library
  const std::array<UCHAR, 8> beyond = SetupPacket(0x01, 11, 0, 1, 0);   // SET_INTERFACE(1): stalled too
  ASSERT_EQ(host->Setup(vendor), UsbHandshake::kAck);
  ASSERT_EQ(chip.StatusStage(), UsbHandshake::kNak);  // before the library has seen the SETUP
  RunDpcHere();
  ASSERT_EQ(chip.StatusStage(), UsbHandshake::kStall);

  bool sent = false;
  bus.OnRead([&](ULONG offset) {
    if (offset != 0x2C || sent) return;
    sent = true;
    EXPECT_EQ(host->Setup(beyond), UsbHandshake::kAck);
  });
  RunDpcHere();
  bus.OnRead(nullptr);
  ASSERT_TRUE(sent);
  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kNak);  // not answered yet
  RunDpcHere();
  EXPECT_EQ(chip.StatusStage(), UsbHandshake::kStall);
}

// The USB 2.0 part of the family: bcdUSB 0x0200 at high speed, so there is no BOS to ask for.
class UdevUsb2PartTest : public UdevControlTest {
 public:
  UdevUsb2PartTest() : UdevControlTest({.chipId = 0x23800525}) {}
};

TEST_F(UdevUsb2PartTest, ReportsUsb20AndStallsTheBos) {
  Connect(UsbSpeed::kHigh);
  EXPECT_EQ(USHORT{device.bcdUSB}, 0x0200);
  Expect({"BOS", SetupPacket(0x80, 6, 0x0F00, 0, 255), true, {}});
  Expect({"device descriptor", SetupPacket(0x80, 6, 0x0100, 0, 18), false, Bytes(&device, 18)});
}

TEST_F(UdevControlTest, TestModeAtHighSpeedMasksTheChipAndLoadsTheTestPacket) {
  platform::PlatformClock::SetTimeScale(100.0);  // the library polls up to 500 ms for the chip
  Connect(UsbSpeed::kHigh);
  Expect({"Test_Packet", SetupPacket(0x00, 3, 2, 0x0400, 0), false, {}});
  // The status stage ends before the chip enters the test mode, as USB 2.0 asks; the last step
  // is the test packet's final byte, counted in endpoint 0's byte-count field.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Reg(0x300) != 0x10080 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(Reg(0x300), 0x10080u);    // IN direction, one byte after the 13 whole words
  EXPECT_EQ(Reg(0x94), 0x04000000u);  // the selector in the test-control register
  EXPECT_EQ(Reg(0x10), 0u);           // every chip interrupt masked
  EXPECT_EQ(Reg(0x14) & ~0x80000000u, 0u);
}

TEST_F(UdevControlTest, TheClientSeesEveryRequestFirstAndMayAnswerItItself) {
  Connect();
  static const UCHAR kAnswer[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  UDEV_TRANSFER answer{};
  onEvent = [&](PUDEV_DESCRIPTOR_SET s) -> NTSTATUS {
    if (s->Event != UDEV_EVENT_SETUP || s->SetupPacket.bRequest != 0x77) return STATUS_UNSUCCESSFUL;
    answer.EndpointIndex = 0;
    answer.Buffer = const_cast<UCHAR*>(kAnswer);
    answer.Length = sizeof kAnswer;
    EXPECT_EQ(UDev_EpTransfer(ext, &answer), STATUS_PENDING);
    return STATUS_SUCCESS;
  };
  ControlResult result = host->Control(SetupPacket(0xC0, 0x77, 0, 0, 4));
  EXPECT_EQ(result.handshake, UsbHandshake::kAck);
  EXPECT_EQ(result.data, Bytes(kAnswer, 4));

  // A request without data that the client takes and answers with no transfer: its status stage
  // finds no endpoint-0 transfer pending and is acknowledged all the same.
  onEvent = [](PUDEV_DESCRIPTOR_SET s) {
    return s->Event == UDEV_EVENT_SETUP && s->SetupPacket.bRequest == 0x78 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  };
  EXPECT_EQ(host->Control(SetupPacket(0x40, 0x78, 0, 0, 0)).handshake, UsbHandshake::kAck);
  EXPECT_EQ(answer.Status, STATUS_SUCCESS);  // the earlier answer is not completed again
  Expect({"device status after it", SetupPacket(0x80, 0, 0, 0, 2), false, {0, 0}});

  // A configuration the client refuses stalls and leaves the previous one.
  onEvent = [](PUDEV_DESCRIPTOR_SET s) {
    return s->Event == UDEV_EVENT_SET_CONFIGURATION ? STATUS_UNSUCCESSFUL : STATUS_UNSUCCESSFUL;
  };
  EXPECT_EQ(host->Control(SetupPacket(0x00, 9, 1, 0, 0)).handshake, UsbHandshake::kStall);
  EXPECT_EQ(set.ConfigurationValue, 0);
  EXPECT_EQ(set.EndpointCount, 0);
}

TEST_F(UdevControlTest, TheDeviceStateMachineReportsOneEventPerTransition) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  ASSERT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);
  chip.VbusChanged(true);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_ATTACHED));
  chip.BusReset(UsbSpeed::kHigh);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_BUS_RESET));
  chip.Suspend();
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_SUSPEND));
  EXPECT_EQ(set.DeviceState, static_cast<ULONG>(UDEV_DEVICE_SUSPENDED));
  chip.Resume();
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_RESUME));
  EXPECT_EQ(set.DeviceState, static_cast<ULONG>(UDEV_DEVICE_ATTACHED));
  // A control transfer is served after every device-state cause still pending (the resume
  // signalling that came with the resume).
  ASSERT_EQ(host->Control(SetupPacket(0x00, 5, 5, 0, 0)).handshake, UsbHandshake::kAck);
  chip.Suspend();
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_SUSPEND, 2));
  chip.BusReset(UsbSpeed::kSuper);  // a SuperSpeed reset ends the suspend, then is a reset
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_RESUME, 2));
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_BUS_RESET, 2));
  chip.VbusChanged(false);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_DETACHED));
  // A control transfer makes sure the DPC has served every cause that was pending.
  chip.VbusChanged(true);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_ATTACHED, 2));
  chip.BusReset(UsbSpeed::kHigh);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_BUS_RESET, 3));
  ASSERT_EQ(host->Control(SetupPacket(0x00, 5, 3, 0, 0)).handshake, UsbHandshake::kAck);
  std::vector<ULONG> states;
  for (ULONG e : Events())
    if (e != UDEV_EVENT_SETUP) states.push_back(e);
  const std::vector<ULONG> expected = {UDEV_EVENT_ATTACHED, UDEV_EVENT_BUS_RESET, UDEV_EVENT_SUSPEND,
                                       UDEV_EVENT_RESUME,   UDEV_EVENT_SUSPEND,   UDEV_EVENT_RESUME,
                                       UDEV_EVENT_BUS_RESET, UDEV_EVENT_DETACHED, UDEV_EVENT_ATTACHED,
                                       UDEV_EVENT_BUS_RESET};
  EXPECT_EQ(states, expected);
}

TEST_F(UdevControlTest, TheIsrDeclinesAnInterruptTheChipDoesNotAssert) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  chip.WriteRegister(0, 0x14, 4, 0x80000000);
  EXPECT_FALSE(UDevAdv_DirqlIsr(nullptr, ext));
  EXPECT_EQ(Reg(0x14), 0x80000000u);  // left unmasked
}

struct Assignment {
  const char* what;
  std::vector<EndpointLayout> endpoints;
  std::vector<ULONG> flags;             // per endpoint
  std::vector<NTSTATUS> results;        // of UDev_EpCreate, per endpoint
  std::vector<std::pair<ULONG, ULONG>> registers;  // expected (register, value) afterwards
};

TEST_F(UdevControlTest, EndpointsAreAssignedToPhysicalEndpointsAndFifoSlots) {
  platform::PlatformClock::SetTimeScale(100.0);  // each case reconnects: the reconnect guard
  const Assignment cases[] = {
      {"IN and OUT of one number with DMA each take their own endpoint",
       {{0x01, 512}, {0x81, 512}},
       {0, 0},
       {STATUS_SUCCESS, STATUS_SUCCESS},
       {{0x320, 0x601}, {0x340, 0x6001}, {0x540, 0x02450005}}},
      {"IN and OUT of one number share an endpoint when one of them is without DMA",
       {{0x01, 512}, {0x81, 512}},
       {0, UDEV_ENDPOINT_NO_DMA},
       {STATUS_SUCCESS, STATUS_SUCCESS},
       {{0x320, 0x6601}, {0x340, 0}, {0x520, 0x02450005}}},
      {"two OUT endpoints of one number never share",
       {{0x01, 512}, {0x01, 512}},
       {0, 0},
       {STATUS_SUCCESS, STATUS_SUCCESS},
       {{0x320, 0x601}, {0x340, 0x601}}},
      {"a fifth endpoint finds none free",
       {{0x81, 64}, {0x82, 64}, {0x83, 64}, {0x84, 64}, {0x85, 64}},
       {0, 0, 0, 0, 0},
       {STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_UNSUCCESSFUL},
       {{0x520, 0x02440005}, {0x540, 0x0A840005}, {0x560, 0x60040005}, {0x580, 0x68440005}}},
  };
  for (const Assignment& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigureHighSpeedEndpoints(c.endpoints);
    ASSERT_EQ(set.EndpointCount, static_cast<CHAR>(c.endpoints.size()));
    for (size_t i = 0; i < c.endpoints.size(); ++i) {
      PVOID handle = nullptr;
      EXPECT_EQ(UDev_EpCreate(ext, static_cast<ULONG>(i + 1), c.flags[i], &handle), c.results[i]) << "endpoint " << i;
    }
    for (auto [reg, value] : c.registers) EXPECT_EQ(Reg(reg), value) << std::hex << "register 0x" << reg;
  }
}

TEST_F(UdevControlTest, BurstEndpointsTakeTwoFifoSlots) {
  superSpeed = Configuration({{0x81, 1024, 4}, {0x82, 1024, 4}, {0x83, 1024}}, true);
  set.SuperSpeedConfiguration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(superSpeed.data());
  Connect(UsbSpeed::kSuper);
  ASSERT_EQ(host->Control(SetupPacket(0x00, 9, 1, 0, 0)).handshake, UsbHandshake::kAck);
  PVOID handle = nullptr;
  EXPECT_EQ(UDev_EpCreate(ext, 1, 0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(UDev_EpCreate(ext, 2, 0, &handle), STATUS_SUCCESS);
  EXPECT_EQ(UDev_EpCreate(ext, 3, 0, &handle), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(Reg(0x320), 0x04006001u);  // burst 4, IN bulk, number 1
  EXPECT_EQ(Reg(0x520), 0x02460005u);  // slot 0, the two-slot size
  EXPECT_EQ(Reg(0x540), 0x60060005u);  // slot 2
  EXPECT_EQ(Indexed(0x60), 1024u);
  EXPECT_EQ(Indexed(0x62), 1024u);
}

}  // namespace
}  // namespace udev_test
