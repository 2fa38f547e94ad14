#include "drivers/tdbuspci/tests/upper_test_filter.h"

#include <mutex>
#include <utility>

#include "drivers/tdbuspci/device_control.h"
#include "drivers/tdbuspci/pci_device.h"
#include "platform/kernel/io_request.h"
#include "testkit/forward_and_wait.h"
#include "testkit/pass_through_filter.h"

namespace tdbuspci::testing {
namespace {

using tdlink::testing::LowerOf;

struct FilterState {
  std::mutex mutex;
  NTSTATUS veto = STATUS_SUCCESS;
  StartProbes probes;
} state;

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Sends `irp` to `lower` and waits for it; a request the driver took and kept is cancelled after
// the deadline and reported as STATUS_PENDING.
NTSTATUS SendAndWait(PDEVICE_OBJECT lower, PIRP irp, PKEVENT done, PIO_STATUS_BLOCK io) {
  if (IoCallDriver(lower, irp) != STATUS_PENDING) return io->Status;
  LARGE_INTEGER deadline;
  deadline.QuadPart = -20LL * 10'000'000;  // 20 s
  if (KeWaitForSingleObject(done, Executive, KernelMode, FALSE, &deadline) == STATUS_SUCCESS) return io->Status;
  IoCancelIrp(irp);
  KeWaitForSingleObject(done, Executive, KernelMode, FALSE, nullptr);
  return STATUS_PENDING;
}

NTSTATUS SendControl(PDEVICE_OBJECT lower, ULONG code, ULONG* value) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, lower, nullptr, 0, value, sizeof *value, FALSE, &done, &io);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  return SendAndWait(lower, irp, &done, &io);
}

// A read or write on data channel 2, as a handle opened on "\DmaSet2" would send it.
NTSTATUS SendTransfer(PDEVICE_OBJECT lower, UCHAR major) {
  UCHAR buffer[64] = {};
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io{};
  LARGE_INTEGER offset{};
  PIRP irp = IoBuildSynchronousFsdRequest(major, lower, buffer, sizeof buffer, &offset, &done, &io);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  FILE_OBJECT channel{};
  channel.DeviceObject = lower;
  channel.FsContext = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(2));
  IoGetNextIrpStackLocation(irp)->FileObject = &channel;
  return SendAndWait(lower, irp, &done, &io);
}

StartProbe Probe(PDEVICE_OBJECT lower) {
  StartProbe probe;
  probe.ready = SendControl(lower, IOCTL_TDBUS_QUERY_READY, &probe.readyValue);
  ULONG speed = 0;
  probe.speed = SendControl(lower, IOCTL_TDBUS_GET_USB_SPEED, &speed);
  probe.read = SendTransfer(lower, IRP_MJ_READ);
  probe.write = SendTransfer(lower, IRP_MJ_WRITE);
  probe.outstandingIo = PciExtension(lower)->OutstandingIO;
  return probe;
}

NTSTATUS NTAPI StartWithProbes(PDEVICE_OBJECT device, PIRP irp) {
  StartProbe before = Probe(LowerOf(device));
  NTSTATUS status = tdlink::testing::ForwardAndWait(LowerOf(device), irp);
  std::optional<StartProbe> after;
  if (!NT_SUCCESS(status)) after = Probe(LowerOf(device));
  {
    std::lock_guard lock(state.mutex);
    state.probes = {before, after};
  }
  return Complete(irp, status);
}

NTSTATUS NTAPI QueryRemoveWithVeto(PDEVICE_OBJECT device, PIRP irp) {
  NTSTATUS status = tdlink::testing::ForwardAndWait(LowerOf(device), irp);
  if (NT_SUCCESS(status)) {
    std::lock_guard lock(state.mutex);
    status = state.veto;
  }
  return Complete(irp, status);
}

NTSTATUS NTAPI FilterPnp(PDEVICE_OBJECT device, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: return StartWithProbes(device, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE: return QueryRemoveWithVeto(device, irp);
    default: return tdlink::testing::PassPnpDown(device, irp);
  }
}

NTSTATUS NTAPI FilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->MajorFunction[IRP_MJ_PNP] = FilterPnp;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS LoadUpperFilter(PDRIVER_OBJECT* driver) {
  {
    std::lock_guard lock(state.mutex);
    state.veto = STATUS_SUCCESS;
    state.probes = {};
  }
  return tdlink::testing::LoadFilterDriver(kUpperFilterService, FilterEntry, driver);
}

void SetQueryRemoveVeto(NTSTATUS status) {
  std::lock_guard lock(state.mutex);
  state.veto = status;
}

StartProbes TakeStartProbes() {
  std::lock_guard lock(state.mutex);
  return std::exchange(state.probes, {});
}

}  // namespace tdbuspci::testing
