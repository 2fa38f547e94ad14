// The bridge plugged into a PCI slot of the HAL: the bus sees its identity and BAR, a driver
// reaches its registers through a mapped window and its EEPROM registers through configuration
// space.
#include <gtest/gtest.h>

#include "platform/hal/pci_bus.h"
#include "platform/hal/pci_config.h"
#include "platform/hal/register_window.h"
#include "platform/hw/usb3380/usb3380.h"

namespace platform::hw {
namespace {

TEST(Usb3380Slot, PluggedIntoTheHal) {
  Usb3380 chip;
  const hal::PciLocation where{0, 3, 0};
  ASSERT_TRUE(hal::PlugPciDevice(where, chip));
  hal::PciAssignedResources resources = *hal::PciResources(where);
  EXPECT_EQ(resources.bars[0].length, 0x2000u);

  UCHAR header[0xE2];
  ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, 0, where.SlotNumber(), header, 0, sizeof header), sizeof header);
  EXPECT_EQ(header[0] | header[1] << 8 | header[2] << 16 | header[3] << 24, 0x338110B5);
  ULONG bar0 = header[0x10] | header[0x11] << 8 | header[0x12] << 16 | header[0x13] << 24;
  EXPECT_EQ(bar0, static_cast<ULONG>(resources.bars[0].start));

  ULONG control = 0x6000;  // an EEPROM read command, as the driver writes it
  EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 0, where.SlotNumber(), &control, 0x260, 4), 4u);
  ULONG data = 0;
  HalGetBusDataByOffset(PCIConfiguration, 0, where.SlotNumber(), &data, 0x264, 4);
  EXPECT_EQ(data, 0xFFFFFFFFu);  // an erased EEPROM

  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(resources.bars[0].start);
  auto* registers = static_cast<volatile UCHAR*>(MmMapIoSpace(physical, 0x2000, MmNonCached));
  ASSERT_NE(registers, nullptr);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(registers + 0x90)) & 0x800, 0x800u);
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(registers + 0x10), 0x81);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(registers + 0x10)), 0x81u);
  MmUnmapIoSpace(const_cast<UCHAR*>(registers), 0x2000);
  hal::UnplugPciDevice(where);
}

}  // namespace
}  // namespace platform::hw
