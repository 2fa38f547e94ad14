#include "platform/kernel/pool_control.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/base/verifier.h"
#include "platform/kernel/irql.h"

extern "C" PVOID TestModuleAllocate(ULONG tag, SIZE_T size);
extern "C" const void* TestModuleAddress();

namespace {

using platform::kernel::Pool;

class PoolTest : public ::testing::Test {
 protected:
  void TearDown() override { Pool::ClearInjectedFailures(); }
};

TEST_F(PoolTest, UseIsCountedPerTag) {
  const ULONG tagA = TD_POOL_TAG('t', 'A', '0', '1');
  const ULONG tagB = TD_POOL_TAG('t', 'B', '0', '1');
  PVOID a1 = ExAllocatePoolWithTag(NonPagedPool, 100, tagA);
  PVOID a2 = ExAllocatePoolWithTag(PagedPool, 28, tagA);
  PVOID b = ExAllocatePoolWithTag(NonPagedPoolNx, 0, tagB);
  ASSERT_TRUE(a1 && a2 && b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a1) % 16, 0u);
  EXPECT_EQ(Pool::InUse(tagA).allocations, 2u);
  EXPECT_EQ(Pool::InUse(tagA).bytes, 128u);
  EXPECT_EQ(Pool::InUse(tagB).allocations, 1u);
  ExFreePoolWithTag(a1, tagA);
  ExFreePool(a2);
  ExFreePool(b);
  EXPECT_EQ(Pool::InUse(tagA).allocations, 0u);
  EXPECT_EQ(Pool::InUse(tagA).bytes, 0u);
  EXPECT_EQ(Pool::InUse(tagB).allocations, 0u);
}

// A tag's first character is its lowest byte, the one a pool dump shows first, and a character
// above 0x7F takes its byte alone: the values are those the drivers' tags had when they were
// written as multi-character constants.
TEST(PoolTag, FirstCharacterIsTheLowestByte) {
  struct Case {
    ULONG tag;
    ULONG value;
    const char* text;
  } cases[] = {
      {TD_POOL_TAG('2', '0', '0', 'M'), 0x4D303032, "200M"},
      {TD_POOL_TAG('h', 'w', 'c', ' '), 0x20637768, "hwc "},
      {TD_POOL_TAG('U', 's', 'd', '\0'), 0x00647355, "Usd."},
      {TD_POOL_TAG('\xFF', 'a', 'b', 'c'), 0x636261FF, ".abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tag, c.value) << c.text;
    EXPECT_EQ(Pool::TagText(c.tag), c.text);
  }
}

TEST_F(PoolTest, InjectedFailuresHitTheChosenAllocations) {
  const ULONG target = TD_POOL_TAG('t', 'F', '0', '1');
  const ULONG other = TD_POOL_TAG('t', 'F', '0', '2');
  Pool::FailAllocationsWithTag(target, 2);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, target), nullptr);
  PVOID unaffected = ExAllocatePoolWithTag(NonPagedPool, 8, other);
  EXPECT_NE(unaffected, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, target), nullptr);
  PVOID third = ExAllocatePoolWithTag(NonPagedPool, 8, target);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(Pool::InUse(target).allocations, 1u);

  Pool::FailAllocationAfter(1);
  PVOID first = ExAllocatePoolWithTag(NonPagedPool, 8, other);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, other), nullptr);
  PVOID after = ExAllocatePoolWithTag(NonPagedPool, 8, other);
  EXPECT_NE(after, nullptr);
  for (PVOID p : {unaffected, third, first, after}) ExFreePool(p);
}

TEST_F(PoolTest, LeaksAreAttributedToTheModuleThatAllocated) {
  const ULONG tag = TD_POOL_TAG('t', 'L', '0', '1');
  PVOID leaked = TestModuleAllocate(tag, 40);
  PVOID ours = ExAllocatePoolWithTag(NonPagedPool, 8, tag);
  auto inModule = Pool::OutstandingOfModule(TestModuleAddress());
  ASSERT_EQ(inModule.size(), 1u);
  EXPECT_EQ(inModule[0].address, leaked);
  EXPECT_NE(inModule[0].module.find("td_kernel_test_module"), std::string::npos) << inModule[0].module;

  {
    platform::ScopedVerifierCapture capture;
    EXPECT_EQ(Pool::ReportLeaksOfModule(TestModuleAddress(), "testmod.sys"), 1u);
    EXPECT_TRUE(capture.Saw("testmod.sys unloaded while holding pool: tag 'tL01', 40 bytes"));
  }
  ExFreePool(leaked);
  ExFreePool(ours);
  EXPECT_TRUE(Pool::OutstandingOfModule(TestModuleAddress()).empty());
}

TEST_F(PoolTest, BadFreesAreReportedAndRefused) {
  platform::ScopedVerifierCapture capture;
  const ULONG tag = TD_POOL_TAG('t', 'X', '0', '1');
  PVOID p = ExAllocatePoolWithTag(NonPagedPool, 16, tag);
  ExFreePoolWithTag(p, TD_POOL_TAG('t', 'X', '0', '2'));
  EXPECT_TRUE(capture.Saw("ExFreePoolWithTag with tag 'tX02' of a block allocated with tag 'tX01', 16 bytes"));
  EXPECT_EQ(Pool::InUse(tag).allocations, 1u) << "a free with the wrong tag must not free";
  ExFreePoolWithTag(p, tag);
  ExFreePool(p);
  EXPECT_TRUE(capture.Saw("ExFreePool: pool block freed twice"));
  int onStack = 0;
  ExFreePool(&onStack);
  EXPECT_TRUE(capture.Saw("ExFreePool: address was never allocated from pool"));
}

TEST_F(PoolTest, PagedPoolAboveApcLevelIsRefused) {
  platform::ScopedVerifierCapture capture;
  const ULONG tag = TD_POOL_TAG('t', 'P', '0', '1');
  PVOID paged = ExAllocatePoolWithTag(PagedPool, 16, tag);
  KIRQL old = KeRaiseIrqlToDpcLevel();
  EXPECT_EQ(ExAllocatePoolWithTag(PagedPoolCacheAligned, 16, tag), nullptr);
  EXPECT_TRUE(capture.Saw("paged pool allocation at DISPATCH_LEVEL"));
  PVOID nonPaged = ExAllocatePoolWithTag(NonPagedPoolNx, 16, tag);
  EXPECT_NE(nonPaged, nullptr);
  capture.Clear();
  ExFreePool(paged);
  EXPECT_TRUE(capture.Saw("ExFreePool of paged pool at DISPATCH_LEVEL"));
  ExFreePool(nonPaged);
  KeLowerIrql(old);
  EXPECT_EQ(Pool::InUse(tag).allocations, 1u);
  ExFreePool(paged);
  EXPECT_EQ(Pool::InUse(tag).allocations, 0u);
}

}  // namespace
