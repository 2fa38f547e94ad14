// The library on a bridge that runs the legacy endpoint layout: one direction per endpoint, the
// base registers only, the odd endpoint records, DMA completion seen in interrupt status 1.
#include <gtest/gtest.h>

#include "drivers/usbdevcore/library_extension.h"
#include "platform/base/platform_clock.h"
#include "testkit/udev_test_client.h"

namespace udev_test {
namespace {

platform::hw::Usb3380Settings LegacySettings() {
  platform::hw::Usb3380Settings settings;
  settings.legacyLayout = true;
  return settings;
}

class UdevLegacyTest : public UdevTest {
 public:
  UdevLegacyTest() : UdevTest(LegacySettings()) {}
};

TEST_F(UdevLegacyTest, StartFindsTheLegacyLayoutAndTheWorkaroundUsesItsValue) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(LibraryOf(ext)->LegacyMode, 1);
  ULONG layout = 0;
  EXPECT_EQ(UDevDebug_ThisIsATest(ext, 0x00457023, &layout, nullptr), STATUS_SUCCESS);  // "Ep#"
  EXPECT_EQ(layout, 4u);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  ASSERT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);
  EXPECT_EQ(Indexed(11) >> 28, 1u);
  for (ULONG reg : {0x320u, 0x340u, 0x360u, 0x380u}) EXPECT_EQ(Reg(reg), 0x6680u) << std::hex << reg;

  chip.VbusChanged(true);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_ATTACHED));
  chip.BusReset(UsbSpeed::kHigh);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_BUS_RESET));
  ASSERT_EQ(host->Control(SetupPacket(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 18)).handshake, UsbHandshake::kAck);
  EXPECT_EQ(Indexed(11) >> 28, 2u);  // the first control read below SuperSpeed
  for (ULONG reg : {0x320u, 0x340u, 0x360u, 0x380u}) EXPECT_EQ(Reg(reg), 0u) << std::hex << reg;
}

struct LegacyAssignment {
  const char* what;
  std::vector<EndpointLayout> endpoints;
  std::vector<NTSTATUS> results;                   // of UDev_EpCreate, per endpoint
  std::vector<std::pair<ULONG, ULONG>> registers;  // expected (register, value) afterwards
  std::vector<std::pair<ULONG, ULONG>> indexed;    // expected (indexed register, value)
};

TEST_F(UdevLegacyTest, EachIndexTakesThePhysicalEndpointOfItsNumberInOneDirection) {
  platform::PlatformClock::SetTimeScale(100.0);  // each case reconnects: the reconnect guard
  const LegacyAssignment cases[] = {
      {"an OUT and an IN bulk endpoint",
       {{0x01, 512}, {0x82, 512}},
       {STATUS_SUCCESS, STATUS_SUCCESS},
       {{0x320, 0x601}, {0x340, 0x682}, {0x520, 0x5}, {0x540, 0x02450005}},
       {{0x20, 512}, {0x22, 512}, {0x30, 512}, {0x32, 512}}},
      {"IN and OUT of one number each take their own endpoint, whatever their DMA",
       {{0x81, 60, 0, 3}, {0x01, 64}},
       {STATUS_SUCCESS, STATUS_SUCCESS},
       {{0x320, 0x781}, {0x340, 0x601}, {0x520, 0x02430005}},
       {{0x20, 64}, {0x21, 64}, {0x30, 64}}},
      {"a fifth index has no endpoint",
       {{0x81, 64}, {0x82, 64}, {0x83, 64}, {0x84, 64}, {0x85, 64}},
       {STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_UNSUCCESSFUL},
       {{0x520, 0x02440005}, {0x540, 0x0A840005}, {0x560, 0x60040005}, {0x580, 0x68440005}},
       {}},
  };
  for (const LegacyAssignment& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigureHighSpeedEndpoints(c.endpoints);
    for (size_t i = 0; i < c.endpoints.size(); ++i) {
      PVOID handle = nullptr;
      EXPECT_EQ(UDev_EpCreate(ext, static_cast<ULONG>(i + 1), i % 2 ? UDEV_ENDPOINT_NO_DMA : 0, &handle), c.results[i])
          << "endpoint " << i;
      if (NT_SUCCESS(c.results[i])) { EXPECT_EQ(handle, &LibraryOf(ext)->Endpoints[2 * i + 1]); }
    }
    for (auto [reg, value] : c.registers) EXPECT_EQ(Reg(reg), value) << std::hex << "register 0x" << reg;
    for (auto [index, value] : c.indexed) EXPECT_EQ(Indexed(index), value) << std::hex << "indexed 0x" << index;
  }
}

class UdevLegacyTransferTest : public UdevLegacyTest {
 public:
  void SetUp() override {
    UdevLegacyTest::SetUp();
    Connect();
    Configure();  // 0x01 OUT on endpoint 1, 0x82 IN on endpoint 2
  }
};

TEST_F(UdevLegacyTransferTest, PioAndDmaMoveDataEachWay) {
  struct Case {
    const char* what;
    bool in;
    ULONG flags;
    ULONG length;
    size_t moved;  // by the host
  };
  const Case cases[] = {
      {"DMA OUT of whole packets", false, 0, 1024, 1024},
      {"DMA OUT ended by a short packet", false, 0, 1024, 700},
      {"PIO OUT of whole packets", false, UDEV_TRANSFER_ALWAYS_PIO, 1024, 1024},
      {"DMA IN with a short last packet", true, 0, 700, 700},
      {"DMA IN of whole packets", true, 0, 1024, 1024},
      {"PIO IN of whole packets", true, UDEV_TRANSFER_ALWAYS_PIO, 1024, 1024},
  };
  UCHAR seed = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTransfer t(c.in ? 2 : 1, c.length, c.flags);
    std::vector<UCHAR> data = Pattern(c.moved, seed++);
    if (c.in) std::copy(data.begin(), data.end(), t.storage.begin());
    ASSERT_EQ(UDev_EpTransfer(ext, &t.t), STATUS_PENDING);
    if (c.in)
      EXPECT_EQ(host->In(0x82, c.length), data);
    else
      EXPECT_TRUE(host->Out(0x01, data));
    ASSERT_TRUE(t.WaitDone());
    EXPECT_EQ(t.t.Status, STATUS_SUCCESS);
    EXPECT_EQ(t.t.Actual, c.moved);
    if (!c.in) { EXPECT_TRUE(std::equal(data.begin(), data.end(), t.storage.begin())); }
  }
  EXPECT_EQ(Reg(0x2C) & 0x1E00, 0u);  // every channel's completion was taken
}

TEST_F(UdevLegacyTransferTest, DeconstructEndsTheTransfersOfTheOddRecords) {
  TestTransfer out(1, 1024), in(2, 1024, UDEV_TRANSFER_ALWAYS_PIO);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  ASSERT_EQ(UDev_EpTransfer(ext, &in.t), STATUS_PENDING);
  UDev_DeconstructDevice(ext);
  ASSERT_TRUE(out.WaitDone());
  ASSERT_TRUE(in.WaitDone());
  EXPECT_EQ(out.t.Status, STATUS_PORT_DISCONNECTED);
  EXPECT_EQ(in.t.Status, STATUS_PORT_DISCONNECTED);
  EXPECT_EQ(set.EnableState, static_cast<ULONG>(UDEV_ENABLE_DECONSTRUCTED));
  for (ULONG reg : {0x320u, 0x340u}) EXPECT_EQ(Reg(reg), 0u) << std::hex << reg;
}

TEST_F(UdevLegacyTransferTest, AStopThatFindsTheChipGoneEndsTheTransfersOfTheOddRecords) {
  TestTransfer out(1, 1024, UDEV_TRANSFER_ALWAYS_PIO), in(2, 1024, UDEV_TRANSFER_ALWAYS_PIO);
  ASSERT_EQ(UDev_EpTransfer(ext, &out.t), STATUS_PENDING);
  ASSERT_EQ(UDev_EpTransfer(ext, &in.t), STATUS_PENDING);
  platform::hal::UnplugPciDevice(kWhere);
  UDev_StopDevice(ext);
  stopped = true;
  ASSERT_TRUE(out.WaitDone());
  ASSERT_TRUE(in.WaitDone());
  EXPECT_EQ(out.t.Status, STATUS_PORT_DISCONNECTED);
  EXPECT_EQ(in.t.Status, STATUS_PORT_DISCONNECTED);
  EXPECT_EQ(Events().back(), static_cast<ULONG>(UDEV_EVENT_STOPPED));
  ASSERT_TRUE(platform::hal::PlugPciDevice(kWhere, bus));  // for the fixture's unplug
}

}  // namespace
}  // namespace udev_test
