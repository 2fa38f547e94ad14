// HidRegisterMinidriver: the minidriver's dispatch table, AddDevice and unload routine are kept,
// and the class driver's take their place.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "hid_device_state.h"

namespace platform::hidclass {

struct Minidriver {
  PDRIVER_OBJECT driver = nullptr;
  PDRIVER_DISPATCH dispatch[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
  PDRIVER_ADD_DEVICE addDevice = nullptr;
  PDRIVER_UNLOAD unload = nullptr;
  ULONG extensionSize = 0;
  BOOLEAN polled = FALSE;
};

namespace {

struct Registrations {
  std::mutex lock;
  std::vector<std::unique_ptr<Minidriver>> minidrivers;
};

Registrations& AllRegistrations() {
  static Registrations r;
  return r;
}

Minidriver* MinidriverOf(PDRIVER_OBJECT driver) {
  Registrations& r = AllRegistrations();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto& m : r.minidrivers)
    if (m->driver == driver) return m.get();
  return nullptr;
}

// The minidriver's part of a functional device's extension, after the class driver's head.
constexpr size_t kMiniExtensionOffset = (sizeof(ExtensionHead) + 15) & ~size_t{15};

NTSTATUS NTAPI ClassDispatch(PDEVICE_OBJECT device, PIRP irp) {
  if (FdoState* fdo = FdoOf(device)) return FdoDispatch(fdo, irp);
  if (CollectionState* collection = CollectionOf(device)) return CollectionDispatch(collection, irp);
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS NTAPI ClassAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  Minidriver* mini = MinidriverOf(driver);
  if (mini == nullptr) return STATUS_UNSUCCESSFUL;
  PDEVICE_OBJECT fdo = nullptr;
  NTSTATUS status = IoCreateDevice(driver, static_cast<ULONG>(kMiniExtensionOffset + mini->extensionSize), nullptr,
                                   FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  auto* head = static_cast<ExtensionHead*>(fdo->DeviceExtension);
  std::memset(fdo->DeviceExtension, 0, kMiniExtensionOffset + mini->extensionSize);
  auto* state = new FdoState();
  state->minidriver = mini;
  state->self = fdo;
  KeInitializeSpinLock(&state->lock);
  head->marker = kFdoMarker;
  head->state = state;
  head->hid.PhysicalDeviceObject = pdo;
  head->hid.MiniDeviceExtension = static_cast<PUCHAR>(fdo->DeviceExtension) + kMiniExtensionOffset;
  head->hid.NextDeviceObject = IoAttachDeviceToDeviceStack(fdo, pdo);
  if (head->hid.NextDeviceObject == nullptr) {
    delete state;
    IoDeleteDevice(fdo);
    return STATUS_NO_SUCH_DEVICE;
  }
  fdo->Flags |= DO_POWER_PAGABLE;
  status = mini->addDevice != nullptr ? mini->addDevice(driver, fdo) : STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) {
    IoDetachDevice(head->hid.NextDeviceObject);
    delete state;
    IoDeleteDevice(fdo);
    return status;
  }
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

VOID NTAPI ClassUnload(PDRIVER_OBJECT driver) {
  Minidriver* mini = MinidriverOf(driver);
  if (mini == nullptr) return;
  if (mini->unload != nullptr) mini->unload(driver);
  Registrations& r = AllRegistrations();
  std::lock_guard<std::mutex> guard(r.lock);
  r.minidrivers.erase(std::remove_if(r.minidrivers.begin(), r.minidrivers.end(),
                                     [&](const std::unique_ptr<Minidriver>& m) { return m.get() == mini; }),
                      r.minidrivers.end());
}

}  // namespace

NTSTATUS CallMinidriver(FdoState* fdo, PDEVICE_OBJECT device, PIRP irp) {
  UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
  PDRIVER_DISPATCH routine = fdo->minidriver->dispatch[major];
  if (routine == nullptr) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return routine(device, irp);
}

}  // namespace platform::hidclass

using platform::hidclass::Minidriver;

extern "C" NTSTATUS NTAPI HidRegisterMinidriver(PHID_MINIDRIVER_REGISTRATION registration) {
  if (registration == nullptr || registration->DriverObject == nullptr) return STATUS_INVALID_PARAMETER;
  if (registration->Revision != HID_REVISION) return STATUS_REVISION_MISMATCH;
  PDRIVER_OBJECT driver = registration->DriverObject;
  auto mini = std::make_unique<Minidriver>();
  mini->driver = driver;
  std::copy(std::begin(driver->MajorFunction), std::end(driver->MajorFunction), mini->dispatch);
  mini->addDevice = driver->DriverExtension->AddDevice;
  mini->unload = driver->DriverUnload;
  mini->extensionSize = registration->DeviceExtensionSize;
  mini->polled = registration->DevicesArePolled;
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = platform::hidclass::ClassDispatch;
  driver->DriverExtension->AddDevice = platform::hidclass::ClassAddDevice;
  driver->DriverUnload = platform::hidclass::ClassUnload;
  auto& r = platform::hidclass::AllRegistrations();
  std::lock_guard<std::mutex> guard(r.lock);
  r.minidrivers.push_back(std::move(mini));
  return STATUS_SUCCESS;
}
