#include "usb_hub_fdo.h"

#include <map>
#include <mutex>

#include "usb_root_hub.h"
#include "../../kernel/device_object.h"
#include "../../kernel/dispatcher.h"
#include "../../kernel/irp.h"
#include "../../kernel/object_manager.h"
#include "../../kernel/pnp_manager.h"
#include "../../kernel/pool.h"
#include "../../kernel/power_manager.h"

namespace platform::usbhost {

namespace {

constexpr ULONG kFdoSignature = 0x42554855;  // "UHUB"
constexpr ULONG kRelationsTag = TD_POOL_TAG('U', 'H', 'B', 'R');

struct FdoExtension {
  ULONG signature;
  UsbRootHub* hub;
  PDEVICE_OBJECT pdo;
  PDEVICE_OBJECT lower;
};

std::mutex hubsMutex;
std::map<ULONG, UsbRootHub*>& Hubs() {
  static std::map<ULONG, UsbRootHub*> hubs;
  return hubs;
}

FdoExtension* ExtensionOf(PDEVICE_OBJECT fdo) { return static_cast<FdoExtension*>(fdo->DeviceExtension); }

NTSTATUS NTAPI SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request down and waits for the lower drivers to finish it; the caller completes it.
NTSTATUS NTAPI ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(lower, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS NTAPI PassDown(PDEVICE_OBJECT lower, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

NTSTATUS AnswerBusRelations(FdoExtension* extension, PIRP irp) {
  std::vector<PDEVICE_OBJECT> children = extension->hub->ReportedPdos();
  size_t size = offsetof(DEVICE_RELATIONS, Objects) + std::max<size_t>(children.size(), 1) * sizeof(PDEVICE_OBJECT);
  auto* relations = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, size, kRelationsTag));
  if (relations == nullptr) {
    for (PDEVICE_OBJECT child : children) ObDereferenceObject(child);
    irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  relations->Count = static_cast<ULONG>(children.size());
  for (size_t i = 0; i < children.size(); ++i) relations->Objects[i] = children[i];
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
  return PassDown(extension->lower, irp);
}

}  // namespace

void RegisterRootHub(ULONG address, UsbRootHub* hub) {
  std::lock_guard lock(hubsMutex);
  Hubs()[address] = hub;
}

void UnregisterRootHub(ULONG address) {
  std::lock_guard lock(hubsMutex);
  Hubs().erase(address);
}

NTSTATUS NTAPI HubAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  ULONG address = 0, length = 0;
  NTSTATUS status = IoGetDeviceProperty(pdo, DevicePropertyAddress, sizeof address, &address, &length);
  if (!NT_SUCCESS(status)) return status;
  UsbRootHub* hub = nullptr;
  {
    std::lock_guard lock(hubsMutex);
    auto it = Hubs().find(address);
    if (it != Hubs().end()) hub = it->second;
  }
  if (hub == nullptr) return STATUS_NO_SUCH_DEVICE;
  PDEVICE_OBJECT fdo = nullptr;
  status = IoCreateDevice(driver, sizeof(FdoExtension), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  FdoExtension* extension = ExtensionOf(fdo);
  extension->signature = kFdoSignature;
  extension->hub = hub;
  extension->pdo = pdo;
  extension->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
  if (extension->lower == nullptr) {
    IoDeleteDevice(fdo);
    return STATUS_NO_SUCH_DEVICE;
  }
  fdo->Flags |= DO_POWER_PAGABLE;
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

bool IsHubFdo(PDEVICE_OBJECT device) {
  return device != nullptr && device->DeviceExtension != nullptr && ExtensionOf(device)->signature == kFdoSignature;
}

NTSTATUS NTAPI HubFdoDispatchPnp(PDEVICE_OBJECT fdo, PIRP irp) {
  FdoExtension* extension = ExtensionOf(fdo);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = ForwardAndWait(extension->lower, irp);
      if (NT_SUCCESS(status)) extension->hub->StartedInPnp(extension->pdo);
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      if (stack->Parameters.QueryDeviceRelations.Type == BusRelations) return AnswerBusRelations(extension, irp);
      return PassDown(extension->lower, irp);
    case IRP_MN_SURPRISE_REMOVAL:
      extension->hub->LeavingPnp();
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(extension->lower, irp);
    case IRP_MN_REMOVE_DEVICE: {
      extension->hub->LeavingPnp();
      irp->IoStatus.Status = STATUS_SUCCESS;
      PDEVICE_OBJECT lower = extension->lower;
      NTSTATUS status = PassDown(lower, irp);
      IoDetachDevice(lower);
      IoDeleteDevice(fdo);
      return status;
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(extension->lower, irp);
    default: return PassDown(extension->lower, irp);
  }
}

NTSTATUS NTAPI HubFdoDispatchPower(PDEVICE_OBJECT fdo, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(ExtensionOf(fdo)->lower, irp);
}

}  // namespace platform::usbhost
