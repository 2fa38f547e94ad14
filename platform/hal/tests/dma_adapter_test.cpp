#include "platform/hal/dma_adapter_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/verifier.h"
#include "platform/hal/bus_address_space.h"
#include "platform/hal/tests/hal_test_fixture.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/mdl.h"

namespace platform::hal {
namespace {

// What an execution routine was handed.
struct Seen {
  int calls = 0;
  KIRQL irql = 0;
  PSCATTER_GATHER_LIST list = nullptr;
  std::vector<SCATTER_GATHER_ELEMENT> elements;
};

VOID RecordList(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
  auto* seen = static_cast<Seen*>(context);
  ++seen->calls;
  seen->irql = KeGetCurrentIrql();
  seen->list = list;
  seen->elements.assign(list->Elements, list->Elements + list->NumberOfElements);
}

class DmaAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDmaConfiguration({});
    InjectDmaFailures({});
    DEVICE_DESCRIPTION d = testing::BusMasterDescription(0x100000);
    adapter_ = IoGetDmaAdapter(&pdo_, &d, &mapRegisters_);
    ASSERT_NE(adapter_, nullptr);
    buffer_.resize(64 * 1024);
    mdl_ = IoAllocateMdl(buffer_.data(), static_cast<ULONG>(buffer_.size()), FALSE, FALSE, nullptr);
    ASSERT_NE(mdl_, nullptr);
    MmBuildMdlForNonPagedPool(mdl_);
  }
  void TearDown() override {
    IoFreeMdl(mdl_);
    if (adapter_ != nullptr) adapter_->DmaOperations->PutDmaAdapter(adapter_);
    SetDmaConfiguration({});
    InjectDmaFailures({});
  }

  NTSTATUS Get(ULONG offset, ULONG length, Seen* seen, BOOLEAN toDevice = TRUE) {
    return adapter_->DmaOperations->GetScatterGatherList(adapter_, &device_, mdl_, buffer_.data() + offset, length,
                                                         RecordList, seen, toDevice);
  }
  void Put(PSCATTER_GATHER_LIST list, BOOLEAN toDevice = TRUE) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    adapter_->DmaOperations->PutScatterGatherList(adapter_, list, toDevice);
    KeLowerIrql(old);
  }

  DEVICE_OBJECT pdo_{};
  DEVICE_OBJECT device_{};
  PDMA_ADAPTER adapter_ = nullptr;
  ULONG mapRegisters_ = 0;
  std::vector<UCHAR> buffer_;
  PMDL mdl_ = nullptr;
};

TEST_F(DmaAdapterTest, MapRegistersCoverTheMaximumTransferUnlessLimited) {
  EXPECT_EQ(mapRegisters_, 0x100000u / 4096 + 1);
  SetDmaConfiguration({.mapRegisterLimit = 17});
  DEVICE_DESCRIPTION d = testing::BusMasterDescription(0x1000000);
  ULONG count = 0;
  PDMA_ADAPTER limited = IoGetDmaAdapter(&pdo_, &d, &count);
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ(count, 17u);
  limited->DmaOperations->PutDmaAdapter(limited);

  d.Master = FALSE;  // the system DMA controller is not offered
  EXPECT_EQ(IoGetDmaAdapter(&pdo_, &d, &count), nullptr);
  d.Master = TRUE;
  InjectDmaFailures({.getDmaAdapter = 1});
  EXPECT_EQ(IoGetDmaAdapter(&pdo_, &d, &count), nullptr);
}

TEST_F(DmaAdapterTest, CommonBufferIsSharedWithTheDeviceByLogicalAddress) {
  PHYSICAL_ADDRESS logical{};
  auto* ring = static_cast<PUCHAR>(adapter_->DmaOperations->AllocateCommonBuffer(adapter_, 256, &logical, FALSE));
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(logical.QuadPart % 4096, 0);
  EXPECT_GT(logical.QuadPart, 0);
  EXPECT_LT(logical.QuadPart, 0x100000000ll);
  EXPECT_EQ(ring[0], 0);
  ring[5] = 0x5A;
  UCHAR seen = 0;
  ASSERT_TRUE(BusAddressSpace::Instance().ReadBus(static_cast<ULONG>(logical.QuadPart) + 5, &seen, 1));
  EXPECT_EQ(seen, 0x5A);

  ScopedVerifierCapture capture;
  adapter_->DmaOperations->FreeCommonBuffer(adapter_, 128, logical, ring, FALSE);  // wrong length
  adapter_->DmaOperations->PutDmaAdapter(adapter_);                               // still holds the ring
  EXPECT_TRUE(capture.Saw("length or logical address"));
  EXPECT_TRUE(capture.Saw("still holds 1 common buffer"));
  capture.Clear();
  adapter_->DmaOperations->FreeCommonBuffer(adapter_, 256, logical, ring, FALSE);
  EXPECT_TRUE(capture.Failures().empty());
  EXPECT_FALSE(BusAddressSpace::Instance().ReadBus(static_cast<ULONG>(logical.QuadPart), &seen, 1));
  adapter_->DmaOperations->FreeCommonBuffer(adapter_, 256, logical, ring, FALSE);
  EXPECT_TRUE(capture.Saw("freed twice"));

  InjectDmaFailures({.allocateCommonBuffer = 1});
  EXPECT_EQ(adapter_->DmaOperations->AllocateCommonBuffer(adapter_, 256, &logical, FALSE), nullptr);
}

TEST_F(DmaAdapterTest, ElementsFollowTheConfiguredSplit) {
  struct Case {
    ULONG boundary;
    ULONG offset;
    ULONG length;
    std::vector<ULONG> lengths;
  };
  // buffer_ starts anywhere in its page: offsets are taken from the next page boundary.
  const ULONG base = static_cast<ULONG>(4096 - reinterpret_cast<ULONG_PTR>(buffer_.data()) % 4096);
  const Case cases[] = {
      {4096, 0x100, 0x2000, {0xF00, 0x1000, 0x100}},
      {4096, 0, 0x1000, {0x1000}},
      {0, 0x100, 0x2000, {0x2000}},
      {512, 0x1F0, 0x220, {0x10, 0x200, 0x10}},
  };
  for (const Case& c : cases) {
    SetDmaConfiguration({.elementBoundary = c.boundary});
    Seen seen;
    ASSERT_EQ(Get(base + c.offset, c.length, &seen), STATUS_SUCCESS);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.irql, DISPATCH_LEVEL);
    std::vector<ULONG> lengths;
    for (const auto& e : seen.elements) lengths.push_back(e.Length);
    EXPECT_EQ(lengths, c.lengths) << "boundary " << c.boundary;
    // Each element reaches exactly its own bytes, and the elements are not contiguous on the bus.
    ULONG done = 0;
    for (size_t i = 0; i < seen.elements.size(); ++i) {
      const SCATTER_GATHER_ELEMENT& e = seen.elements[i];
      std::vector<UCHAR> pattern(e.Length, static_cast<UCHAR>(i + 1));
      ASSERT_TRUE(BusAddressSpace::Instance().WriteBus(static_cast<ULONG>(e.Address.QuadPart), pattern.data(), e.Length));
      EXPECT_EQ(buffer_[base + c.offset + done], i + 1);
      EXPECT_EQ(buffer_[base + c.offset + done + e.Length - 1], i + 1);
      if (i > 0) { EXPECT_NE(seen.elements[i - 1].Address.QuadPart + seen.elements[i - 1].Length, e.Address.QuadPart); }
      done += e.Length;
    }
    Put(seen.list);
  }
}

TEST_F(DmaAdapterTest, TransfersBeyondTheMapRegistersAndInjectedFailuresAreRefused) {
  SetDmaConfiguration({.mapRegisterLimit = 2});
  DEVICE_DESCRIPTION d = testing::BusMasterDescription(0x100000);
  ULONG count = 0;
  PDMA_ADAPTER small = IoGetDmaAdapter(&pdo_, &d, &count);
  ASSERT_EQ(count, 2u);
  Seen seen;
  PUCHAR start = buffer_.data() + (4096 - reinterpret_cast<ULONG_PTR>(buffer_.data()) % 4096);
  EXPECT_EQ(small->DmaOperations->GetScatterGatherList(small, &device_, mdl_, start + 1, 0x2000, RecordList, &seen, TRUE),
            STATUS_INSUFFICIENT_RESOURCES);  // spans three pages
  small->DmaOperations->PutDmaAdapter(small);

  InjectDmaFailures({.getScatterGatherList = 1, .scatterGatherStatus = STATUS_DEVICE_NOT_READY});
  EXPECT_EQ(Get(0, 512, &seen), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(Get(0, 512, &seen), STATUS_SUCCESS);
  EXPECT_EQ(seen.calls, 1);
  Put(seen.list);
}

TEST_F(DmaAdapterTest, MisusedListsAreCaught) {
  Seen seen;
  ASSERT_EQ(Get(0, 1024, &seen), STATUS_SUCCESS);
  ULONG bus = static_cast<ULONG>(seen.elements[0].Address.QuadPart);
  ScopedVerifierCapture capture;
  Put(seen.list, FALSE);
  EXPECT_TRUE(capture.Saw("other transfer direction"));
  capture.Clear();
  Put(seen.list);
  EXPECT_TRUE(capture.Failures().empty());
  UCHAR byte;
  EXPECT_FALSE(BusAddressSpace::Instance().ReadBus(bus, &byte, 1));  // unmapped once put back
  capture.Clear();
  Put(seen.list);
  EXPECT_TRUE(capture.Saw("put back twice"));

  EXPECT_EQ(Get(buffer_.size() - 16, 32, &seen), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(capture.Saw("outside the MDL"));
}

TEST_F(DmaAdapterTest, DriverUnloadChecksTheAdaptersItsCodeKeeps) {
  auto entry = [](PDRIVER_OBJECT driver, PUNICODE_STRING) NTAPI {
    driver->DriverUnload = [](PDRIVER_OBJECT) NTAPI {};
    return STATUS_SUCCESS;
  };
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(kernel::LoadDriver(u"tddma", entry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tddma",
                               &driver),
            STATUS_SUCCESS);
  ScopedVerifierCapture capture;
  size_t leaks = 0;
  EXPECT_EQ(kernel::UnloadDriver(driver, &leaks), STATUS_SUCCESS);
  EXPECT_TRUE(capture.Saw("tddma unloaded while holding a DMA adapter"));
  EXPECT_GE(leaks, 1u);
}

TEST_F(DmaAdapterTest, LeaksAreNamedAtTheDriversUnload) {
  PHYSICAL_ADDRESS logical{};
  PVOID ring = adapter_->DmaOperations->AllocateCommonBuffer(adapter_, 4096, &logical, FALSE);
  ASSERT_NE(ring, nullptr);
  ScopedVerifierCapture capture;
  const void* thisModule = reinterpret_cast<const void*>(&RecordList);
  EXPECT_EQ(ReportDmaLeaksOfModule(thisModule, "testdrv.sys"), 2u);
  EXPECT_TRUE(capture.Saw("testdrv.sys unloaded while holding a DMA adapter"));
  EXPECT_TRUE(capture.Saw("testdrv.sys unloaded while holding a common buffer of 4096 bytes"));
  adapter_->DmaOperations->FreeCommonBuffer(adapter_, 4096, logical, ring, FALSE);
  adapter_->DmaOperations->PutDmaAdapter(adapter_);
  adapter_ = nullptr;
  capture.Clear();
  EXPECT_EQ(ReportDmaLeaksOfModule(thisModule, "testdrv.sys"), 0u);

  ring = nullptr;
  DEVICE_DESCRIPTION d = testing::BusMasterDescription(4096);
  ULONG count;
  PDMA_ADAPTER gone = IoGetDmaAdapter(&pdo_, &d, &count);
  gone->DmaOperations->PutDmaAdapter(gone);
  gone->DmaOperations->PutDmaAdapter(gone);
  EXPECT_TRUE(capture.Saw("put back or never obtained"));
}

}  // namespace
}  // namespace platform::hal
