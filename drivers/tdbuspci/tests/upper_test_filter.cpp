#include "drivers/tdbuspci/tests/upper_test_filter.h"

#include <mutex>

#include "drivers/tdbuspci/device_control.h"
#include "drivers/tdbuspci/pci_device.h"
#include "platform/kernel/driver_object.h"
#include "platform/kernel/io_request.h"

namespace tdbuspci::testing {
namespace {

struct FilterState {
  std::mutex mutex;
  NTSTATUS veto = STATUS_SUCCESS;
  StartProbes probes;
} state;

struct FilterExtension {
  PDEVICE_OBJECT lower;
};

PDEVICE_OBJECT LowerOf(PDEVICE_OBJECT device) { return static_cast<FilterExtension*>(device->DeviceExtension)->lower; }

NTSTATUS PassDown(PDEVICE_OBJECT device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(LowerOf(device), irp);
}

NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request down and waits until the lower drivers completed it; the IRP stays ours.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT device, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalDone, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(LowerOf(device), irp) == STATUS_PENDING)
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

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

NTSTATUS StartWithProbes(PDEVICE_OBJECT device, PIRP irp) {
  StartProbe before = Probe(LowerOf(device));
  NTSTATUS status = ForwardAndWait(device, irp);
  std::optional<StartProbe> after;
  if (!NT_SUCCESS(status)) after = Probe(LowerOf(device));
  {
    std::lock_guard lock(state.mutex);
    state.probes = {before, after};
  }
  return Complete(irp, status);
}

NTSTATUS QueryRemoveWithVeto(PDEVICE_OBJECT device, PIRP irp) {
  NTSTATUS status = ForwardAndWait(device, irp);
  if (NT_SUCCESS(status)) {
    std::lock_guard lock(state.mutex);
    status = state.veto;
  }
  return Complete(irp, status);
}

NTSTATUS FilterPnp(PDEVICE_OBJECT device, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: return StartWithProbes(device, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE: return QueryRemoveWithVeto(device, irp);
    case IRP_MN_REMOVE_DEVICE: {
      PDEVICE_OBJECT lower = LowerOf(device);
      NTSTATUS status = PassDown(device, irp);
      IoDetachDevice(lower);
      IoDeleteDevice(device);
      return status;
    }
    default: return PassDown(device, irp);
  }
}

NTSTATUS FilterPower(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(LowerOf(device), irp);
}

NTSTATUS FilterAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(FilterExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, pdo);
  static_cast<FilterExtension*>(device->DeviceExtension)->lower = lower;
  device->Flags |= lower->Flags & (DO_POWER_PAGABLE | DO_DIRECT_IO | DO_BUFFERED_IO);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

VOID FilterUnload(PDRIVER_OBJECT) {}

NTSTATUS FilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = FilterAddDevice;
  for (auto& major : driver->MajorFunction) major = PassDown;
  driver->MajorFunction[IRP_MJ_PNP] = FilterPnp;
  driver->MajorFunction[IRP_MJ_POWER] = FilterPower;
  driver->DriverUnload = FilterUnload;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS LoadUpperFilter(PDRIVER_OBJECT* driver) {
  {
    std::lock_guard lock(state.mutex);
    state.veto = STATUS_SUCCESS;
    state.probes = {};
  }
  return platform::kernel::LoadDriver(kUpperFilterService, FilterEntry,
                                      u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdpciflt", driver);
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
