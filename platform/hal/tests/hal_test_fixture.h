// A test device plugged into a slot for the length of one test.
#pragma once

#include <gtest/gtest.h>

#include "platform/hal/dma_adapter.h"
#include "platform/hal/pci_bus.h"
#include "platform/hal/tests/test_pci_device.h"

namespace platform::hal::testing {

// What a driver of a 32-bit scatter-gather bus master asks IoGetDmaAdapter for.
inline DEVICE_DESCRIPTION BusMasterDescription(ULONG maximumLength) {
  DEVICE_DESCRIPTION d{};
  d.Version = DEVICE_DESCRIPTION_VERSION;
  d.Master = TRUE;
  d.ScatterGather = TRUE;
  d.Dma32BitAddresses = TRUE;
  d.InterfaceType = PCIBus;
  d.MaximumLength = maximumLength;
  return d;
}

class PluggedDeviceTest : public ::testing::Test {
 protected:
  static constexpr PciLocation kWhere{0, 5, 1};

  void SetUp() override {
    ASSERT_TRUE(PlugPciDevice(kWhere, device_));
    resources_ = *PciResources(kWhere);
  }
  void TearDown() override { UnplugPciDevice(kWhere); }

  TestPciDevice device_;
  PciAssignedResources resources_;
};

}  // namespace platform::hal::testing
