// Bringing the library up and down on the bridge: start and its failures, construct's register
// values, enable and disable with the reconnect guard, stop.
#include <gtest/gtest.h>

#include "drivers/usbdevcore/library_extension.h"
#include "platform/base/platform_clock.h"
#include "platform/hal/dma_adapter_control.h"
#include "testkit/udev_test_client.h"

namespace udev_test {
namespace {

// A bridge that has dropped off the bus: every register reads all ones.
class AbsentBridge : public platform::hal::PciDeviceModel {
 public:
  ULONG ReadConfig(ULONG offset, int) override { return offset == 0 ? 0x338110B5 : 0; }
  void WriteConfig(ULONG, int, ULONG) override {}
  ULONG BarSize(int bar) const override { return bar == 0 ? 0x2000 : 0; }
  ULONG ReadRegister(int, ULONG, int) override { return 0xFFFFFFFF; }
  void WriteRegister(int, ULONG, int, ULONG) override {}
  void Attach(platform::hal::BusMemory&, platform::hal::InterruptLine&) override {}
};

TEST_F(UdevTest, InitializeRefusesAMissingDeviceObjectAndLeavesTheExtensionAlone) {
  std::vector<UCHAR> before(static_cast<PUCHAR>(ext), static_cast<PUCHAR>(ext) + UDev_GetSizeofLibraryExtension());
  UDEV_INIT_BLOCK init{sizeof(UDEV_INIT_BLOCK), fdo, pdo, nullptr, FALSE};
  EXPECT_EQ(UDev_InitializeLibraryExtension(ext, &init), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(std::vector<UCHAR>(static_cast<PUCHAR>(ext), static_cast<PUCHAR>(ext) + before.size()), before);
  EXPECT_EQ(UDev_GetVersion(), 0x12070C00u);
}

TEST_F(UdevTest, StartFailuresLeaveTheLibraryStopped) {
  AbsentBridge absent;
  const platform::hal::PciLocation absentSlot{0, 10, 0};
  ASSERT_TRUE(platform::hal::PlugPciDevice(absentSlot, absent));
  platform::hal::PciAssignedResources absentResources = *platform::hal::PciResources(absentSlot);

  struct Case {
    const char* what;
    std::function<void(std::vector<UCHAR>&)> arrange;
    NTSTATUS expected;
  };
  const Case cases[] = {
      {"no resource list", nullptr, STATUS_DEVICE_CONFIGURATION_ERROR},
      {"no interrupt", [&](std::vector<UCHAR>& r) { r = Resources(true, false); }, STATUS_DEVICE_CONFIGURATION_ERROR},
      {"no register window", [&](std::vector<UCHAR>& r) { r = Resources(false, true); },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"a range that cannot be mapped",
       [&](std::vector<UCHAR>& r) { ListOf(r)->PartialDescriptors[0].u.Memory.Start.QuadPart = 0x10; },
       STATUS_INSUFFICIENT_RESOURCES},
      {"an interrupt that cannot be connected",
       [&](std::vector<UCHAR>& r) { ListOf(r)->PartialDescriptors[1].u.Interrupt.Vector = 0xFFFF; },
       STATUS_INVALID_PARAMETER},
      {"registers reading all ones",
       [&](std::vector<UCHAR>& r) {
         ListOf(r)->PartialDescriptors[0].u.Memory.Start.QuadPart = static_cast<LONGLONG>(absentResources.bars[0].start);
         ListOf(r)->PartialDescriptors[1].u.Interrupt.Vector = absentResources.interruptVector;
       },
       STATUS_DEVICE_DOES_NOT_EXIST},
      {"no DMA adapter", [](std::vector<UCHAR>&) { platform::hal::InjectDmaFailures({.getDmaAdapter = 1}); },
       STATUS_UNSUCCESSFUL},
      {"no descriptor ring",
       [](std::vector<UCHAR>&) { platform::hal::InjectDmaFailures({.allocateCommonBuffer = 1}); },
       STATUS_INSUFFICIENT_RESOURCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UCHAR> resources = Resources();
    PCM_PARTIAL_RESOURCE_LIST list = nullptr;
    if (c.arrange) {
      c.arrange(resources);
      list = ListOf(resources);
    }
    EXPECT_EQ(UDev_StartDevice(ext, list), c.expected);
    EXPECT_EQ(UDev_GetNetChipBaseAddress(ext), nullptr);
    EXPECT_EQ(UDev_ConstructDevice(ext, &set), STATUS_DEVICE_NOT_CONNECTED);
    platform::hal::InjectDmaFailures({});
  }
  platform::hal::UnplugPciDevice(absentSlot);

  // Nothing of the failed starts is left: the library starts as if new.
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_NE(UDev_GetNetChipBaseAddress(ext), nullptr);
}

TEST_F(UdevTest, ConstructResetsTheUsbSideAndAppliesTheLinkLayerSettings) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  chip.WriteRegister(0, 0x748, 4, 0x000A0001);  // bits 17 and 19 set beforehand: construct clears them
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  struct Expected {
    ULONG reg;
    ULONG value;
  };
  const Expected registers[] = {
      {0x748, 0x00050001}, {0x74C, 0x0100},     {0x77C, 0x10000000}, {0x780, 0x03},
      {0x1B80, 0x30000},   {0x1BE0, 0x800000},  {0x79C, 0x08},       {0x718, 0},  // revision AB
      {0x00, 0x21},        {0x10, 0},           {0x14, 0},           {0x8C, 0x800},
      {0x80, 0},           {0x304, 0x40},  // automatic status hold; NAK-OUT mode off
  };
  for (const Expected& e : registers) EXPECT_EQ(Reg(e.reg), e.value) << std::hex << "register 0x" << e.reg;
  EXPECT_EQ(set.EnableState, static_cast<ULONG>(UDEV_ENABLE_DECONSTRUCTED));
  EXPECT_EQ(set.DeviceState, static_cast<ULONG>(UDEV_DEVICE_DETACHED));
  EXPECT_EQ(set.EndpointCount, -1);
  EXPECT_TRUE(Events().empty());  // no VBUS: nothing to report
}

class UdevRevisionAATest : public UdevTest {
 public:
  UdevRevisionAATest() : UdevTest({.revision = 0xAA}) {}
};

TEST_F(UdevRevisionAATest, ConstructWritesTheRevisionAAWorkaroundValue) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  EXPECT_EQ(Reg(0x718), 0x19800000u);
  EXPECT_EQ(LibraryOf(ext)->RevisionAB, 0);
}

TEST_F(UdevTest, ConstructWithVbusPresentReportsTheAttachAtOnce) {
  chip.VbusChanged(true);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  EXPECT_EQ(Events(), std::vector<ULONG>{UDEV_EVENT_ATTACHED});
  EXPECT_EQ(set.DeviceState, static_cast<ULONG>(UDEV_DEVICE_ATTACHED));
}

TEST_F(UdevTest, EnableConnectsAndArmsTheFirstControlReadWorkaround) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(UDev_UsbEnable(ext), STATUS_UNSUCCESSFUL);  // no descriptor set yet
  EXPECT_EQ(UDev_UsbDisable(ext), STATUS_INVALID_DEVICE_STATE);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  ASSERT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);
  EXPECT_EQ(Reg(0x10), 0x81u);
  EXPECT_EQ(Reg(0x14), 0x80001E96u);
  EXPECT_EQ(Reg(0x8C), 0x80Au);
  EXPECT_EQ(Indexed(11) >> 28, 1u);  // waiting for the first control read
  for (ULONG reg : {0x320u, 0x340u, 0x360u, 0x380u}) EXPECT_EQ(Reg(reg), 0x6280u);
  for (ULONG reg : {0x210u, 0x230u, 0x240u, 0x250u}) EXPECT_EQ(Reg(reg), 0x400u);
  EXPECT_EQ(Reg(0x830), 0x40u);
  EXPECT_EQ(set.EnableState, static_cast<ULONG>(UDEV_ENABLE_ENABLED));
  EXPECT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);  // already enabled

  ASSERT_EQ(UDev_UsbDisable(ext), STATUS_SUCCESS);
  EXPECT_EQ(Reg(0x10), 0u);
  EXPECT_EQ(Reg(0x14), 0x80000080u);
  EXPECT_EQ(Reg(0x8C), 0u);
  EXPECT_EQ(set.EnableState, static_cast<ULONG>(UDEV_ENABLE_DISABLED));
  UDev_DeconstructDevice(ext);
  EXPECT_EQ(Reg(0x8C), 0x800u);
}

TEST_F(UdevTest, AnEnableAfterDisconnectingWaitsOutTheReconnectGuard) {
  platform::PlatformClock::SetTimeScale(50.0);
  Connect();
  ASSERT_TRUE(host->Present());
  ULONGLONG disabledAt = platform::PlatformClock::InterruptTime100ns();
  ASSERT_EQ(UDev_UsbDisable(ext), STATUS_SUCCESS);
  EXPECT_FALSE(host->Present());
  ASSERT_EQ(UDev_UsbEnable(ext), STATUS_SUCCESS);
  EXPECT_GE(platform::PlatformClock::InterruptTime100ns() - disabledAt, 25000000u);
  EXPECT_TRUE(host->Present());

  // Without VBUS the device was not on the bus: a disable sets no guard.
  chip.VbusChanged(false);
  ASSERT_TRUE(WaitForEvents(UDEV_EVENT_DETACHED));
  ASSERT_EQ(UDev_UsbDisable(ext), STATUS_SUCCESS);
  EXPECT_FALSE(UDev_StopDevice(ext));  // the stop found no guard running
  stopped = true;
}

TEST_F(UdevTest, StopOfAChipGoneFromTheBusEndsTheDeviceWithoutTouchingIt) {
  Connect();
  Configure();
  // By PIO: the data waits in the FIFO and nothing interrupts while the chip is pulled.
  TestTransfer in(2, 512, UDEV_TRANSFER_ALWAYS_PIO);
  ASSERT_EQ(UDev_EpTransfer(ext, &in.t), STATUS_PENDING);
  platform::hal::UnplugPciDevice(kWhere);
  UDev_StopDevice(ext);
  stopped = true;
  ASSERT_TRUE(in.WaitDone());
  EXPECT_EQ(in.t.Status, STATUS_PORT_DISCONNECTED);
  EXPECT_EQ(Events().back(), static_cast<ULONG>(UDEV_EVENT_STOPPED));
  EXPECT_EQ(set.EnableState, static_cast<ULONG>(UDEV_ENABLE_STOPPED));
  EXPECT_EQ(set.DeviceState, static_cast<ULONG>(UDEV_DEVICE_DETACHED));
  EXPECT_EQ(UDev_GetNetChipBaseAddress(ext), nullptr);
  ASSERT_TRUE(platform::hal::PlugPciDevice(kWhere, bus));  // for the fixture's unplug
}

TEST_F(UdevTest, DebugCommandsSetTheirValuesFromHexTextAndSwitchRemoteWakeup) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  ASSERT_EQ(Construct(), STATUS_SUCCESS);
  PUDEV_LIBRARY lib = LibraryOf(ext);
  ULONG layout = 0;
  EXPECT_EQ(UDevDebug_ThisIsATest(ext, 0x00457023, &layout, nullptr), STATUS_SUCCESS);  // "Ep#"
  EXPECT_EQ(layout, 8u);  // the enhanced layout
  EXPECT_EQ(lib->RevisionAB, 1);

  struct Command {
    const char* what;
    ULONG code;
    const char* text;
    ULONG expected;  // the value afterwards
    ULONG* value;
  };
  ULONG* values = lib->DebugValues;
  const Command commands[] = {
      {"Arti in lower case", 0x41727469, "1f0", 0x1F0, &values[UDEV_DEBUG_IN_PIECE]},
      {"Arti reads 8 digits at most", 0x41727469, "12345678F", 0x12345678, &values[UDEV_DEBUG_IN_PIECE]},
      {"Arti text without a digit keeps the value", 0x41727469, "zz", 0x12345678, &values[UDEV_DEBUG_IN_PIECE]},
      {"Arti up to the first other character", 0x41727469, "7q1", 7, &values[UDEV_DEBUG_IN_PIECE]},
      {"DIRO", 0x4449524F, "3", 3, &values[UDEV_DEBUG_IN_CONTROL]},
      {"DORO", 0x444F524F, "A", 0xA, &values[UDEV_DEBUG_OUT_CONTROL]},
      {"ITBH", 0x49544248, "40", 0x40, &values[UDEV_DEBUG_IN_THRESHOLD]},
      {"OTBH", 0x4F544248, "80", 0x80, &values[UDEV_DEBUG_OUT_THRESHOLD]},
      {"help changes nothing", 0x68656C70, "99", 0x80, &values[UDEV_DEBUG_OUT_THRESHOLD]},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UDevDebug_ThisIsATest(ext, c.code, const_cast<char*>(c.text), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(*c.value, c.expected);
  }
  EXPECT_EQ(UDevDebug_ThisIsATest(ext, 0x41757456, const_cast<char*>("0"), nullptr), STATUS_SUCCESS);  // "AutV"
  EXPECT_EQ(lib->RevisionAB, 0);

  EXPECT_EQ(UDevDebug_ThisIsATest(ext, 0x5761456E, nullptr, nullptr), STATUS_SUCCESS);  // "WaEn"
  EXPECT_EQ(Reg(0x8C) & 2, 2u);
  EXPECT_EQ(UDevDebug_ThisIsATest(ext, 0x57614469, nullptr, nullptr), STATUS_SUCCESS);  // "WaDi"
  EXPECT_EQ(Reg(0x8C) & 2, 0u);
}

TEST_F(UdevTest, RemoteWakeupSignallingReachesTheHostOnlyWhileSuspendedAndEnabled) {
  Connect();
  struct Step {
    const char* what;
    ULONG wakeCommand;  // "WaEn" or "WaDi"
    bool suspended;
    int wakeups;  // seen by the host so far
  };
  const Step steps[] = {
      {"suspended without remote wake-up", 0x57614469, true, 0},
      {"suspended with remote wake-up", 0x5761456E, true, 1},
      {"not suspended", 0x5761456E, false, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.suspended && set.DeviceState != UDEV_DEVICE_SUSPENDED) {
      chip.Suspend();
      ASSERT_TRUE(WaitForEvents(UDEV_EVENT_SUSPEND));
    } else if (!s.suspended && set.DeviceState == UDEV_DEVICE_SUSPENDED) {
      chip.Resume();
      ASSERT_TRUE(WaitForEvents(UDEV_EVENT_RESUME));
    }
    ASSERT_EQ(UDevDebug_ThisIsATest(ext, s.wakeCommand, nullptr, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(UDevDebug_ThisIsATest(ext, 0x52656D57, nullptr, nullptr), STATUS_SUCCESS);  // "RemW"
    EXPECT_EQ(host->RemoteWakeups(), s.wakeups);  // the chip tells its port within the write
  }
}

}  // namespace
}  // namespace udev_test
