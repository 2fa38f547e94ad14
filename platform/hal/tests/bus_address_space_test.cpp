#include "platform/hal/bus_address_space.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/verifier.h"

namespace platform::hal {
namespace {

TEST(BusAddressSpaceTest, DeviceReachesExactlyTheMappedBytes) {
  BusAddressSpace& bus = BusAddressSpace::Instance();
  alignas(4096) static UCHAR memory[3 * 4096];
  UCHAR* host = memory + 0x123;
  ULONG address = bus.Map(host, 100);
  ASSERT_NE(address, 0u);
  EXPECT_EQ(address % 4096, 0x123u);
  EXPECT_GE(address, BusAddressSpace::kFirstAddress);

  const char text[] = "by bus address";
  ASSERT_TRUE(bus.WriteBus(address + 10, text, sizeof text));
  EXPECT_EQ(std::memcmp(host + 10, text, sizeof text), 0);
  UCHAR back[100];
  ASSERT_TRUE(bus.ReadBus(address, back, sizeof back));
  EXPECT_EQ(std::memcmp(back, host, sizeof back), 0);

  ScopedVerifierCapture capture;
  EXPECT_FALSE(bus.ReadBus(address + 96, back, 8));  // runs past the end
  EXPECT_FALSE(bus.ReadBus(address - 1, back, 1));   // the byte before, in the same bus page
  EXPECT_EQ(capture.Failures().size(), 2u);
  EXPECT_TRUE(capture.Saw("no DMA mapping covers"));
  EXPECT_TRUE(bus.Unmap(address));
}

TEST(BusAddressSpaceTest, MappingsAreApartAndAddressesAreNotReusedAtOnce) {
  BusAddressSpace& bus = BusAddressSpace::Instance();
  std::vector<UCHAR> a(8192), b(8192);
  ULONG first = bus.Map(a.data(), a.size());
  ULONG second = bus.Map(b.data(), b.size());
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ULONG64 firstEnd = static_cast<ULONG64>(first) + a.size();
  ULONG64 secondEnd = static_cast<ULONG64>(second) + b.size();
  EXPECT_TRUE(second >= firstEnd + 4096 || first >= secondEnd + 4096) << "no unmapped gap between mappings";

  ASSERT_TRUE(bus.Unmap(first));
  EXPECT_FALSE(bus.Unmap(first));
  ULONG again = bus.Map(a.data(), a.size());
  EXPECT_NE(again, first);
  ScopedVerifierCapture capture;
  UCHAR byte;
  EXPECT_FALSE(bus.ReadBus(first, &byte, 1));  // a device holding on to the old address
  EXPECT_TRUE(capture.Saw("no DMA mapping covers"));
  EXPECT_TRUE(bus.Unmap(second));
  EXPECT_TRUE(bus.Unmap(again));
}

}  // namespace
}  // namespace platform::hal
