#include <cstring>

#include "platform/base/verifier.h"
#include "platform/hal/bus_interface_standard_control.h"
#include "platform/hal/pci_config.h"
#include "platform/hal/tests/hal_test_fixture.h"
#include "platform/kernel/irql.h"

namespace platform::hal::testing {
namespace {

using Access = TestPciDevice::Access;

class PciConfigTest : public PluggedDeviceTest {};

TEST_F(PciConfigTest, HeaderShowsIdentityAndAssignedBars) {
  UCHAR header[64] = {};
  ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, kWhere.bus, kWhere.SlotNumber(), header, 0, sizeof header), 64u);
  USHORT vendor, device;
  ULONG bar0, bar2;
  std::memcpy(&vendor, header, 2);
  std::memcpy(&device, header + 2, 2);
  std::memcpy(&bar0, header + 0x10, 4);
  std::memcpy(&bar2, header + 0x18, 4);
  EXPECT_EQ(vendor, TestPciDevice::kVendorId);
  EXPECT_EQ(device, TestPciDevice::kDeviceId);
  EXPECT_EQ(bar0, resources_.bars[0].start);
  EXPECT_EQ(bar2, resources_.bars[2].start);
  EXPECT_EQ(resources_.bars[0].length, TestPciDevice::kBar0Size);
  EXPECT_EQ(resources_.bars[1].length, 0u);
  EXPECT_EQ(resources_.bars[0].start % TestPciDevice::kBar0Size, 0u);
  EXPECT_EQ(resources_.bars[2].start % TestPciDevice::kBar2Size, 0u);
  EXPECT_LT(resources_.bars[2].start + resources_.bars[2].length, 0x100000000ull);
  EXPECT_GT(resources_.interruptLevel, DISPATCH_LEVEL);
  EXPECT_NE(resources_.interruptAffinity, 0u);
}

TEST_F(PciConfigTest, ReturnConventions) {
  struct Case {
    const char* what;
    BUS_DATA_TYPE type;
    ULONG bus;
    ULONG slot;
    ULONG offset;
    ULONG length;
    ULONG expected;
    USHORT firstWord;  // of the buffer afterwards (0xABAB: untouched)
  };
  const ULONG emptySlot = PciLocation{0, 6, 0}.SlotNumber();
  const ULONG otherFunction = PciLocation{0, 5, 0}.SlotNumber();
  const Case cases[] = {
      {"empty slot", PCIConfiguration, 0, emptySlot, 0, 64, 2, 0xFFFF},
      {"empty slot, one byte asked", PCIConfiguration, 0, emptySlot, 0, 1, 1, 0xABFF},
      {"other function of the device", PCIConfiguration, 0, otherFunction, 0, 64, 2, 0xFFFF},
      {"missing bus", PCIConfiguration, 1, kWhere.SlotNumber(), 0, 64, 0, 0xABAB},
      {"other bus data type", Cmos, 0, kWhere.SlotNumber(), 0, 64, 0, 0xABAB},
      {"range cut at the end of the space", PCIConfiguration, 0, kWhere.SlotNumber(), 4096 - 8, 64, 8, 0},
      {"offset past the space", PCIConfiguration, 0, kWhere.SlotNumber(), 4096, 4, 0, 0xABAB},
  };
  for (const Case& c : cases) {
    UCHAR buffer[64];
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(HalGetBusDataByOffset(c.type, c.bus, c.slot, buffer, c.offset, c.length), c.expected) << c.what;
    USHORT first;
    std::memcpy(&first, buffer, 2);
    EXPECT_EQ(first, c.firstWord) << c.what;
  }
  ULONG value = 1;
  EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 0, emptySlot, &value, 0x40, 4), 0u);
  EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 1, kWhere.SlotNumber(), &value, 0x40, 4), 0u);
}

TEST_F(PciConfigTest, ExtendedRegisterWrittenAndReadAsOneDword) {
  ULONG written = 0x0600A000;
  ASSERT_EQ(HalSetBusDataByOffset(PCIConfiguration, kWhere.bus, kWhere.SlotNumber(), &written,
                                  TestPciDevice::kExtendedRegister, 4),
            4u);
  ULONG read = 0;
  ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, kWhere.bus, kWhere.SlotNumber(), &read,
                                  TestPciDevice::kExtendedRegister, 4),
            4u);
  EXPECT_EQ(read, written);
  device_.ClearAccesses();
  HalGetBusDataByOffset(PCIConfiguration, kWhere.bus, kWhere.SlotNumber(), &read, TestPciDevice::kExtendedRegister, 4);
  EXPECT_EQ(device_.Accesses(), (std::vector<Access>{{false, -1, TestPciDevice::kExtendedRegister, 4, 0}}));
}

TEST_F(PciConfigTest, UnalignedRangeTouchesOnlyItsOwnBytes) {
  device_.ClearAccesses();
  UCHAR bytes[7];
  ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, kWhere.bus, kWhere.SlotNumber(), bytes, 0x41, sizeof bytes), 7u);
  EXPECT_EQ(device_.Accesses(), (std::vector<Access>{{false, -1, 0x41, 1, 0},
                                                     {false, -1, 0x42, 2, 0},
                                                     {false, -1, 0x44, 4, 0}}));
}

TEST_F(PciConfigTest, BusInterfaceReadsTheFunctionAndCountsReferences) {
  BUS_INTERFACE_STANDARD bus{};
  ASSERT_EQ(FillBusInterfaceStandard(kWhere, &bus), STATUS_SUCCESS);
  EXPECT_EQ(bus.Size, sizeof(BUS_INTERFACE_STANDARD));
  EXPECT_EQ(bus.Version, 1);
  UCHAR space[226];
  ASSERT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, space, 0, sizeof space), 226u);
  USHORT vendor;
  std::memcpy(&vendor, space, 2);
  EXPECT_EQ(vendor, TestPciDevice::kVendorId);
  ULONG value = 0x12345678;
  EXPECT_EQ(bus.SetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, &value, 0x78, 4), 4u);
  ULONG read = 0;
  EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, &read, 0x78, 4), 4u);
  EXPECT_EQ(read, value);
  EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_ROM, &read, 0, 4), 0u);

  bus.InterfaceReference(bus.Context);
  bus.InterfaceDereference(bus.Context);
  bus.InterfaceDereference(bus.Context);
  ScopedVerifierCapture capture;
  EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, &read, 0, 4), 0u);
  EXPECT_TRUE(capture.Saw("after the interface's last dereference"));
  bus.InterfaceDereference(bus.Context);
  EXPECT_TRUE(capture.Saw("dereferenced more often"));

  BUS_INTERFACE_STANDARD none{};
  EXPECT_EQ(FillBusInterfaceStandard(PciLocation{0, 6, 0}, &none), STATUS_NO_SUCH_DEVICE);
}

TEST(PciBusTest, PlugRefusesTakenAndImpossibleSlots) {
  TestPciDevice first, second;
  const PciLocation where{0, 9, 0};
  ASSERT_TRUE(PlugPciDevice(where, first));
  ScopedVerifierCapture capture;
  EXPECT_FALSE(PlugPciDevice(where, second));
  EXPECT_FALSE(PlugPciDevice(PciLocation{0, 32, 0}, second));
  EXPECT_EQ(capture.Failures().size(), 2u);
  UnplugPciDevice(where);
  EXPECT_FALSE(PciResources(where).has_value());
}

}  // namespace
}  // namespace platform::hal::testing
