// A function driver for the test device, written as a WDM driver writes one: at start it maps the
// register BAR, connects its interrupt and gets a DMA adapter with a descriptor ring in a common
// buffer; a transfer builds a scatter-gather list whose execution routine programs the device's
// descriptor chain; the ISR acknowledges the device and queues the DPC, which gives the list back
// and wakes the waiter.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "platform/base/verifier.h"
#include "platform/hal/device_dpc.h"
#include "platform/hal/dma_adapter_control.h"
#include "platform/hal/interrupt.h"
#include "platform/hal/register_window.h"
#include "platform/hal/tests/hal_test_fixture.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/mdl.h"

namespace platform::hal::testing {
namespace {

struct Descriptor {
  ULONG address;
  ULONG length;
  ULONG next;
  ULONG reserved;
};

struct DeviceExtension {
  PDEVICE_OBJECT device;
  PUCHAR registers;
  PKINTERRUPT interrupt;
  PDMA_ADAPTER adapter;
  ULONG mapRegisters;
  Descriptor* ring;
  PHYSICAL_ADDRESS ringLogical;
  ULONG ringLength;
  PSCATTER_GATHER_LIST list;
  BOOLEAN toDevice;
  ULONG causes;
  ULONG interrupts;
  KIRQL isrIrql;
  KIRQL dpcIrql;
  KEVENT done;
};

ULONG ReadRegister(DeviceExtension* x, ULONG offset) {
  return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(x->registers + offset));
}

VOID WriteRegister(DeviceExtension* x, ULONG offset, ULONG value) {
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(x->registers + offset), value);
}

BOOLEAN InterruptService(PKINTERRUPT, PVOID context) {
  auto* x = static_cast<DeviceExtension*>(context);
  ULONG causes = ReadRegister(x, TestPciDevice::kStatus);
  if (causes == 0) return FALSE;
  WriteRegister(x, TestPciDevice::kStatus, causes);
  x->causes |= causes;
  ++x->interrupts;
  x->isrIrql = KeGetCurrentIrql();
  IoRequestDpc(x->device, nullptr, x);
  return TRUE;
}

VOID DpcForIsr(PKDPC, PDEVICE_OBJECT, PIRP, PVOID context) {
  auto* x = static_cast<DeviceExtension*>(context);
  x->dpcIrql = KeGetCurrentIrql();
  x->adapter->DmaOperations->PutScatterGatherList(x->adapter, x->list, x->toDevice);
  x->list = nullptr;
  KeSetEvent(&x->done, 0, FALSE);
}

VOID ProgramChain(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
  auto* x = static_cast<DeviceExtension*>(context);
  for (ULONG i = 0; i < list->NumberOfElements; ++i) {
    bool last = i + 1 == list->NumberOfElements;
    x->ring[i] = {static_cast<ULONG>(list->Elements[i].Address.QuadPart), list->Elements[i].Length,
                  last ? 0 : static_cast<ULONG>(x->ringLogical.QuadPart + (i + 1) * sizeof(Descriptor)), 0};
  }
  x->list = list;
  WriteRegister(x, TestPciDevice::kDescriptor, static_cast<ULONG>(x->ringLogical.QuadPart));
  WriteRegister(x, TestPciDevice::kControl,
                x->toDevice ? TestPciDevice::kStartToDevice : TestPciDevice::kStartFromDevice);
}

NTSTATUS StartDevice(DeviceExtension* x, PDEVICE_OBJECT pdo, const PciAssignedResources& resources) {
  PHYSICAL_ADDRESS bar;
  bar.QuadPart = static_cast<LONGLONG>(resources.bars[0].start);
  x->registers = static_cast<PUCHAR>(MmMapIoSpace(bar, resources.bars[0].length, MmNonCached));
  if (x->registers == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KeInitializeEvent(&x->done, SynchronizationEvent, FALSE);
  IoInitializeDpcRequest(x->device, DpcForIsr);
  NTSTATUS status = IoConnectInterrupt(&x->interrupt, InterruptService, x, nullptr, resources.interruptVector,
                                       resources.interruptLevel, resources.interruptLevel, LevelSensitive, FALSE,
                                       resources.interruptAffinity, FALSE);
  if (!NT_SUCCESS(status)) return status;
  DEVICE_DESCRIPTION description = BusMasterDescription(0x10000);
  x->adapter = IoGetDmaAdapter(pdo, &description, &x->mapRegisters);
  if (x->adapter == nullptr) return STATUS_UNSUCCESSFUL;
  x->ringLength = x->mapRegisters * sizeof(Descriptor);
  x->ring = static_cast<Descriptor*>(
      x->adapter->DmaOperations->AllocateCommonBuffer(x->adapter, x->ringLength, &x->ringLogical, FALSE));
  if (x->ring == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  WriteRegister(x, TestPciDevice::kEnable, TestPciDevice::kCauseDmaDone | TestPciDevice::kCauseDmaError);
  return STATUS_SUCCESS;
}

VOID StopDevice(DeviceExtension* x) {
  WriteRegister(x, TestPciDevice::kEnable, 0);
  IoDisconnectInterrupt(x->interrupt);
  x->adapter->DmaOperations->FreeCommonBuffer(x->adapter, x->ringLength, x->ringLogical, x->ring, FALSE);
  x->adapter->DmaOperations->PutDmaAdapter(x->adapter);
  MmUnmapIoSpace(x->registers, TestPciDevice::kBar0Size);
}

NTSTATUS Transfer(DeviceExtension* x, PMDL mdl, BOOLEAN toDevice) {
  x->toDevice = toDevice;
  x->causes = 0;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  NTSTATUS status = x->adapter->DmaOperations->GetScatterGatherList(
      x->adapter, x->device, mdl, MmGetMdlVirtualAddress(mdl), MmGetMdlByteCount(mdl), ProgramChain, x, toDevice);
  KeLowerIrql(old);
  if (!NT_SUCCESS(status)) return status;
  LARGE_INTEGER timeout;
  timeout.QuadPart = -10LL * 1000 * 1000 * 10;  // 10 s
  status = KeWaitForSingleObject(&x->done, Executive, KernelMode, FALSE, &timeout);
  if (status != STATUS_SUCCESS) return status;
  return (x->causes & TestPciDevice::kCauseDmaError) != 0 ? STATUS_DEVICE_DATA_ERROR : STATUS_SUCCESS;
}

class FunctionDriverTest : public PluggedDeviceTest {};

TEST_F(FunctionDriverTest, MovesABufferThroughTheDeviceByScatterGatherDma) {
  DEVICE_OBJECT pdo{}, fdo{};
  DeviceExtension x{};
  x.device = &fdo;
  ASSERT_EQ(StartDevice(&x, &pdo, resources_), STATUS_SUCCESS);

  std::vector<UCHAR> source(20000), sink(20000, 0);
  std::iota(source.begin(), source.end(), 7);
  PMDL out = IoAllocateMdl(source.data(), static_cast<ULONG>(source.size()), FALSE, FALSE, nullptr);
  PMDL in = IoAllocateMdl(sink.data(), static_cast<ULONG>(sink.size()), FALSE, FALSE, nullptr);
  MmBuildMdlForNonPagedPool(out);
  MmBuildMdlForNonPagedPool(in);

  ASSERT_EQ(Transfer(&x, out, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(device_.Memory(source.size()), source);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(x.registers + TestPciDevice::kMoved)), 20000u);
  ASSERT_EQ(Transfer(&x, in, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(sink, source);

  EXPECT_EQ(x.interrupts, 2u);
  EXPECT_EQ(x.isrIrql, resources_.interruptLevel);
  EXPECT_EQ(x.dpcIrql, DISPATCH_LEVEL);
  EXPECT_EQ(x.list, nullptr);

  IoFreeMdl(out);
  IoFreeMdl(in);
  StopDevice(&x);
  ScopedVerifierCapture capture;
  EXPECT_EQ(ReportDmaLeaksOfModule(reinterpret_cast<const void*>(&StartDevice), "testdrv.sys"), 0u);
}

}  // namespace
}  // namespace platform::hal::testing
