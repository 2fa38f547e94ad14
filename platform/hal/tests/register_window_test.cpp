#include "platform/hal/register_window.h"

#include "platform/base/verifier.h"
#include "platform/hal/tests/hal_test_fixture.h"

namespace platform::hal::testing {
namespace {

using Access = TestPciDevice::Access;

class RegisterWindowTest : public PluggedDeviceTest {
 protected:
  PUCHAR Map(int bar, ULONG offset, SIZE_T length) {
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = static_cast<LONGLONG>(resources_.bars[bar].start + offset);
    return static_cast<PUCHAR>(MmMapIoSpace(physical, length, MmNonCached));
  }
  static volatile ULONG* At(PUCHAR window, ULONG offset) { return reinterpret_cast<volatile ULONG*>(window + offset); }
};

TEST_F(RegisterWindowTest, EveryAccessReachesTheModelWithItsWidth) {
  PUCHAR regs = Map(0, 0, TestPciDevice::kBar0Size);
  ASSERT_NE(regs, nullptr);
  device_.ClearAccesses();
  EXPECT_EQ(READ_REGISTER_ULONG(At(regs, TestPciDevice::kId)), TestPciDevice::kIdValue);
  WRITE_REGISTER_ULONG(At(regs, TestPciDevice::kScratch), 0x11223344);
  WRITE_REGISTER_UCHAR(regs + TestPciDevice::kScratch + 1, 0xAA);
  WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(regs + TestPciDevice::kScratch + 2), 0xBBCC);
  EXPECT_EQ(READ_REGISTER_ULONG(At(regs, TestPciDevice::kScratch)), 0xBBCCAA44u);
  EXPECT_EQ(READ_REGISTER_UCHAR(regs + TestPciDevice::kScratch + 3), 0xBB);
  EXPECT_EQ(READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(regs + TestPciDevice::kScratch)), 0xAA44);
  EXPECT_EQ(device_.Accesses(), (std::vector<Access>{{false, 0, 0x00, 4, 0},
                                                     {true, 0, 0x04, 4, 0x11223344},
                                                     {true, 0, 0x05, 1, 0xAA},
                                                     {true, 0, 0x06, 2, 0xBBCC},
                                                     {false, 0, 0x04, 4, 0},
                                                     {false, 0, 0x07, 1, 0},
                                                     {false, 0, 0x04, 2, 0}}));
  MmUnmapIoSpace(regs, TestPciDevice::kBar0Size);
}

TEST_F(RegisterWindowTest, WindowInsideABarKeepsItsOffset) {
  PUCHAR window = Map(2, 0x1004, 8);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(window) % 4096, 0x004u);
  device_.ClearAccesses();
  READ_REGISTER_ULONG(At(window, 4));
  EXPECT_EQ(device_.Accesses(), (std::vector<Access>{{false, 2, 0x1008, 4, 0}}));
  MmUnmapIoSpace(window, 8);
}

TEST_F(RegisterWindowTest, RangesOutsideEveryBarAreNotMapped) {
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(resources_.bars[0].start + TestPciDevice::kBar0Size - 4);
  EXPECT_EQ(MmMapIoSpace(physical, 8, MmNonCached), nullptr);  // runs past the BAR's end
  physical.QuadPart = 0x1000;
  EXPECT_EQ(MmMapIoSpace(physical, 4096, MmNonCached), nullptr);
  physical.QuadPart = static_cast<LONGLONG>(resources_.bars[0].start);
  EXPECT_EQ(MmMapIoSpace(physical, 0, MmNonCached), nullptr);
}

TEST_F(RegisterWindowTest, StrayAccessesAreCaughtAndNeverReachTheModel) {
  PUCHAR regs = Map(0, 0, 0x40);
  ASSERT_NE(regs, nullptr);
  ULONG local = 0;
  device_.ClearAccesses();
  ScopedVerifierCapture capture;
  EXPECT_EQ(READ_REGISTER_ULONG(At(regs, 0x40)), 0xFFFFFFFFu);                  // one past the end
  EXPECT_EQ(READ_REGISTER_ULONG(At(regs, 0x3E)), 0xFFFFFFFFu);                  // straddles the end
  EXPECT_EQ(READ_REGISTER_ULONG(At(regs, 0x06)), 0xFFFFFFFFu);                  // misaligned
  EXPECT_EQ(READ_REGISTER_ULONG(&local), 0xFFFFFFFFu);                          // ordinary memory
  WRITE_REGISTER_ULONG(At(regs, 0x40), 1);
  EXPECT_EQ(capture.Failures().size(), 5u);
  EXPECT_TRUE(capture.Saw("outside every mapped register window"));
  EXPECT_TRUE(capture.Saw("not aligned"));

  MmUnmapIoSpace(regs, 0x40);
  capture.Clear();
  EXPECT_EQ(READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(regs + TestPciDevice::kScratch)), 0xFFFF);
  WRITE_REGISTER_ULONG(At(regs, TestPciDevice::kScratch), 7);
  EXPECT_EQ(capture.Failures().size(), 2u);
  EXPECT_TRUE(capture.Saw("after MmUnmapIoSpace"));
  EXPECT_TRUE(device_.Accesses().empty());

  capture.Clear();
  MmUnmapIoSpace(regs, 0x40);
  EXPECT_TRUE(capture.Saw("already unmapped"));
}

TEST_F(RegisterWindowTest, UnmapMustMatchTheMapping) {
  PUCHAR regs = Map(0, 0, 0x100);
  ASSERT_NE(regs, nullptr);
  ScopedVerifierCapture capture;
  MmUnmapIoSpace(regs + 4, 0x100);
  MmUnmapIoSpace(regs, 0x80);
  EXPECT_TRUE(capture.Saw("did not return"));
  EXPECT_TRUE(capture.Saw("with a length of 128"));
  capture.Clear();
  MmUnmapIoSpace(regs, 0x100);
  EXPECT_TRUE(capture.Failures().empty());
}

TEST_F(RegisterWindowTest, WindowOfAnUnpluggedDeviceReadsAllOnes) {
  PUCHAR regs = Map(0, 0, 0x100);
  ASSERT_NE(regs, nullptr);
  UnplugPciDevice(kWhere);
  device_.ClearAccesses();
  EXPECT_EQ(READ_REGISTER_ULONG(At(regs, TestPciDevice::kId)), 0xFFFFFFFFu);
  WRITE_REGISTER_ULONG(At(regs, TestPciDevice::kScratch), 1);
  EXPECT_TRUE(device_.Accesses().empty());
  MmUnmapIoSpace(regs, 0x100);
}

TEST_F(RegisterWindowTest, WindowIsNotMemoryTheDriverCanTouch) {
  PUCHAR regs = Map(0, 0, 0x100);
  ASSERT_NE(regs, nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)*At(regs, TestPciDevice::kId), "");
  MmUnmapIoSpace(regs, 0x100);
}

}  // namespace
}  // namespace platform::hal::testing
