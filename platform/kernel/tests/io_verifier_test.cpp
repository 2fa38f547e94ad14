// Each verifier check of the I/O manager fires on a driver that makes that mistake.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/tests/layer_driver.h"

namespace {

enum class Fault { CompleteTwice, CompleteWhileLowerOwns, KeepIrqlRaised, WorkItemKeepsIrql, LeakIrp, LeakHandle, KeepDevice };

Fault fault;
PDEVICE_OBJECT faultyDevice = nullptr;
PDEVICE_OBJECT faultyLower = nullptr;
PIRP leakedIrp = nullptr;
HANDLE leakedHandle = nullptr;
PIO_WORKITEM workItem = nullptr;

VOID NTAPI RaiseAndReturn(PDEVICE_OBJECT, PVOID) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
}

NTSTATUS NTAPI FaultyDispatch(PDEVICE_OBJECT, PIRP irp) {
  // Only I/O controls meet the fault; everything else goes down as it came.
  if (IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_DEVICE_CONTROL) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(faultyLower, irp);
  }
  switch (fault) {
    case Fault::CompleteTwice:
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return STATUS_SUCCESS;
    case Fault::CompleteWhileLowerOwns: {
      IoSkipCurrentIrpStackLocation(irp);
      NTSTATUS status = IoCallDriver(faultyLower, irp);  // the lower driver queues it
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    case Fault::KeepIrqlRaised: {
      KIRQL old;
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      break;
    }
    case Fault::WorkItemKeepsIrql:
      IoQueueWorkItem(workItem, RaiseAndReturn, DelayedWorkQueue, nullptr);
      break;
    default:
      break;
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

VOID NTAPI FaultyUnload(PDRIVER_OBJECT) {
  if (workItem != nullptr) IoFreeWorkItem(workItem);
  workItem = nullptr;
  IoDetachDevice(faultyLower);
  if (fault != Fault::KeepDevice) IoDeleteDevice(faultyDevice);
}

NTSTATUS NTAPI FaultyEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (auto& dispatch : driver->MajorFunction) dispatch = FaultyDispatch;
  driver->DriverUnload = FaultyUnload;
  UNICODE_STRING name = kernel_test::Text(u"\\Device\\Faulty");
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &faultyDevice);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING lowerName = kernel_test::Text(u"\\Device\\VerifierBottom");
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  status = IoGetDeviceObjectPointer(&lowerName, FILE_READ_DATA, &file, &lower);
  if (!NT_SUCCESS(status)) return status;
  faultyLower = IoAttachDeviceToDeviceStack(faultyDevice, lower);
  ObDereferenceObject(file);
  workItem = IoAllocateWorkItem(faultyDevice);
  if (fault == Fault::LeakIrp) leakedIrp = IoAllocateIrp(1, FALSE);
  if (fault == Fault::LeakHandle) {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &lowerName, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb;
    status = ZwCreateFile(&leakedHandle, FILE_READ_DATA, &attributes, &iosb, nullptr, 0, 0, FILE_OPEN, 0, nullptr, 0);
  }
  return status;
}

struct FaultCase {
  Fault fault;
  const char* message;
};

class IoVerifierTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    bottom_ = kernel_test::LoadLayers("VerifierBottom", DO_DIRECT_IO, 0)[0];
    bottom_->pend = true;
  }
  void TearDown() override { kernel_test::UnloadLayers(); }

  // Sends one I/O control to the faulty driver and waits for it when it pends.
  void SendControl() {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(kernel_test::IoctlEcho(METHOD_BUFFERED), IoGetAttachedDevice(faultyDevice),
                                             nullptr, 0, nullptr, 0, FALSE, &event, &status);
    IoCallDriver(IoGetAttachedDevice(faultyDevice), irp);
    // A request the faulty driver left with the lower one is finished here.
    if (PIRP left = kernel_test::TakeQueued()) {
      left->IoStatus.Status = STATUS_SUCCESS;
      IoCompleteRequest(left, IO_NO_INCREMENT);
    }
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  }

  kernel_test::Layer* bottom_;
};

bool SeenWithin(const platform::ScopedVerifierCapture& capture, const std::string& fragment) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!capture.Saw(fragment)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_P(IoVerifierTest, ReportsTheFault) {
  const FaultCase& c = GetParam();
  fault = c.fault;
  platform::ScopedVerifierCapture capture;
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(platform::kernel::LoadDriver(u"faulty", FaultyEntry, u"", &driver), STATUS_SUCCESS);
  SendControl();
  bool atUnload = c.fault >= Fault::LeakIrp;
  if (!atUnload) { EXPECT_TRUE(SeenWithin(capture, c.message)) << c.message; }
  EXPECT_EQ(platform::kernel::UnloadDriver(driver), STATUS_SUCCESS);
  if (atUnload) { EXPECT_TRUE(capture.Saw(c.message)) << c.message; }
  EXPECT_EQ(capture.Failures().size(), 1u) << ::testing::PrintToString(capture.Failures());
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  // Put right what the driver left behind.
  if (leakedIrp != nullptr) IoFreeIrp(leakedIrp);
  leakedIrp = nullptr;
  if (leakedHandle != nullptr) ZwClose(leakedHandle);
  leakedHandle = nullptr;
  if (c.fault == Fault::KeepDevice) IoDeleteDevice(faultyDevice);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IoVerifierTest,
    ::testing::Values(FaultCase{Fault::CompleteTwice, "completed twice"},
                      FaultCase{Fault::CompleteWhileLowerOwns, "while the lower driver layers"},
                      FaultCase{Fault::KeepIrqlRaised,
                                "IRP_MJ_DEVICE_CONTROL dispatch routine of driver faulty returned at DISPATCH_LEVEL"},
                      FaultCase{Fault::WorkItemKeepsIrql, "work item routine of driver faulty returned at DISPATCH_LEVEL"},
                      FaultCase{Fault::LeakIrp, "driver faulty unloaded with IRP"},
                      FaultCase{Fault::LeakHandle, "driver faulty unloaded with kernel handle"},
                      FaultCase{Fault::KeepDevice, "driver faulty unloaded with device object Faulty not deleted"}));

}  // namespace
