#include "platform/kernel/mdl.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <vector>

#include "platform/base/verifier.h"

namespace {

TEST(MdlTest, DescribesTheBufferPageByPage) {
  std::vector<UCHAR> buffer(3 * PAGE_SIZE);
  PUCHAR start = buffer.data() + 100;
  PMDL mdl = IoAllocateMdl(start, 2 * PAGE_SIZE, FALSE, FALSE, nullptr);
  ASSERT_NE(mdl, nullptr);
  EXPECT_EQ(MmGetMdlVirtualAddress(mdl), start);
  EXPECT_EQ(MmGetMdlByteCount(mdl), 2u * PAGE_SIZE);
  EXPECT_EQ(MmGetMdlByteOffset(mdl), BYTE_OFFSET(start));
  ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(start, 2 * PAGE_SIZE);
  EXPECT_EQ(mdl->Size, static_cast<CSHORT>(sizeof(MDL) + pages * sizeof(PFN_NUMBER)));
  MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
  EXPECT_EQ(MmGetMdlPfnArray(mdl)[0], reinterpret_cast<ULONG_PTR>(start) >> PAGE_SHIFT);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), start);

  // A partial MDL of a later piece, mapped, unmapped for reuse and built again.
  PMDL partial = IoAllocateMdl(start, 2 * PAGE_SIZE, FALSE, FALSE, nullptr);
  IoBuildPartialMdl(mdl, partial, start + 5000, 100);
  EXPECT_EQ(MmGetMdlVirtualAddress(partial), start + 5000);
  EXPECT_EQ(MmGetMdlByteCount(partial), 100u);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(partial, NormalPagePriority), start + 5000);
  IoBuildPartialMdl(mdl, partial, start + 6000, 0);
  EXPECT_EQ(MmGetMdlByteCount(partial), 2u * PAGE_SIZE - 6000);
  {
    platform::ScopedVerifierCapture capture;
    IoBuildPartialMdl(mdl, partial, start + 7000, 2 * PAGE_SIZE);
    EXPECT_TRUE(capture.Saw("past the end of the source MDL"));
    IoFreeMdl(mdl);
    EXPECT_TRUE(capture.Saw("still locked"));
  }
  IoFreeMdl(partial);
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
}

TEST(MdlTest, ProbeOfUnmappedMemoryRaisesForTheCallersHandler) {
  auto* pages = static_cast<PUCHAR>(mmap(nullptr, 2 * PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  munmap(pages + PAGE_SIZE, PAGE_SIZE);  // the range's second page is gone
  PMDL mdl = IoAllocateMdl(pages + 10, PAGE_SIZE, FALSE, FALSE, nullptr);
  NTSTATUS status = STATUS_SUCCESS;
  __try {
    MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
  } __except (EXCEPTION_EXECUTE_HANDLER) {
    status = GetExceptionCode();
  }
  EXPECT_EQ(status, STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);
  IoFreeMdl(mdl);
  munmap(pages, PAGE_SIZE);
}

TEST(MdlTest, NonPagedPoolBufferIsMappedWithoutLocking) {
  UCHAR buffer[64];
  PMDL mdl = IoAllocateMdl(buffer, sizeof buffer, FALSE, FALSE, nullptr);
  MmBuildMdlForNonPagedPool(mdl);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), buffer);
  IoFreeMdl(mdl);
  UCHAR other[8];
  PMDL unlocked = IoAllocateMdl(other, sizeof other, FALSE, FALSE, nullptr);
  platform::ScopedVerifierCapture capture;
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(unlocked, NormalPagePriority), nullptr);
  EXPECT_TRUE(capture.Saw("not locked"));
  IoFreeMdl(unlocked);
}

}  // namespace
