#include "pnp_root_bus.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "cm_resources_control.h"
#include "device_object.h"
#include "driver_object_control.h"
#include "irp.h"
#include "object_manager.h"
#include "pool.h"
#include "pool_strings.h"
#include "power_manager.h"
#include "spin_lock.h"

namespace platform::kernel::pnp {
namespace {

// Pool tag of what the root's PDOs hand out (IDs, resource lists, relations): "PnPr" in memory.
constexpr ULONG kRootTag = TD_POOL_TAG('P', 'n', 'P', 'r');

struct RootPdo {
  RootDeviceTraits traits;
  bool unplugged = false;
  std::mutex lock;
  PIRP waitWake = nullptr;  // the pending wait-wake request
};

struct RootBus {
  std::mutex lock;
  PDRIVER_OBJECT driver = nullptr;
  std::vector<PDEVICE_OBJECT> reported;  // PDOs not unplugged, in creation order
};

RootBus& Bus() {
  static RootBus* bus = new RootBus();
  return *bus;
}

RootPdo* RootOf(PDEVICE_OBJECT pdo) { return *static_cast<RootPdo**>(pdo->DeviceExtension); }

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

PWSTR PoolStrings(const std::vector<std::u16string>& strings, bool list) { return AllocatePoolStrings(strings, list, kRootTag); }

NTSTATUS AnswerQueryId(RootPdo* root, PIRP irp) {
  const RootDeviceTraits& traits = root->traits;
  PWSTR answer = nullptr;
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID: answer = PoolStrings({traits.deviceId}, false); break;
    case BusQueryInstanceID: answer = PoolStrings({traits.instanceId}, false); break;
    case BusQueryHardwareIDs: answer = PoolStrings(traits.hardwareIds, true); break;
    case BusQueryCompatibleIDs:
      if (traits.compatibleIds.empty()) return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
      answer = PoolStrings(traits.compatibleIds, true);
      break;
    default: return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
  if (answer == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(answer));
}

NTSTATUS AnswerCapabilities(RootPdo* root, PIRP irp) {
  PDEVICE_CAPABILITIES caps = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
  USHORT size = caps->Size;
  USHORT version = caps->Version;
  *caps = root->traits.capabilities;
  caps->Size = size;
  caps->Version = version;
  return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS AnswerResources(RootPdo* root, PIRP irp) {
  if (root->traits.resources.empty()) return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  PCM_RESOURCE_LIST list = CopyResourceListToPool(reinterpret_cast<const CM_RESOURCE_LIST*>(root->traits.resources.data()));
  if (list == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(list));
}

NTSTATUS NTAPI AnswerTargetRelation(PDEVICE_OBJECT pdo, PIRP irp) {
  auto* relations = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), kRootTag));
  if (relations == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  relations->Count = 1;
  relations->Objects[0] = pdo;
  ObfReferenceObject(pdo);
  return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(relations));
}

// Ends a pending wait-wake request (the device goes) unless its cancel routine has it.
void EndWaitWake(RootPdo* root, NTSTATUS status) {
  PIRP irp = nullptr;
  {
    std::lock_guard<std::mutex> guard(root->lock);
    std::swap(irp, root->waitWake);
  }
  if (irp == nullptr || IoSetCancelRoutine(irp, nullptr) == nullptr) return;
  PoStartNextPowerIrp(irp);
  Complete(irp, status, 0);
}

NTSTATUS NTAPI RemovePdo(PDEVICE_OBJECT pdo, PIRP irp) {
  RootPdo* root = RootOf(pdo);
  EndWaitWake(root, STATUS_NO_SUCH_DEVICE);
  bool unplugged;
  {
    std::lock_guard<std::mutex> guard(root->lock);
    unplugged = root->unplugged;
  }
  Complete(irp, STATUS_SUCCESS, 0);
  if (unplugged) {
    delete root;
    IoDeleteDevice(pdo);
  }
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT pdo, PIRP irp) {
  RootPdo* root = RootOf(pdo);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_ID: return AnswerQueryId(root, irp);
    case IRP_MN_QUERY_CAPABILITIES: return AnswerCapabilities(root, irp);
    case IRP_MN_QUERY_RESOURCES: return AnswerResources(root, irp);
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) return AnswerTargetRelation(pdo, irp);
      return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    case IRP_MN_QUERY_INTERFACE: {
      NTSTATUS status = root->traits.queryInterface ? root->traits.queryInterface(stack) : STATUS_NOT_SUPPORTED;
      if (status == STATUS_NOT_SUPPORTED) return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
      return Complete(irp, status, 0);
    }
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_DEVICE_USAGE_NOTIFICATION:
      return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MN_SURPRISE_REMOVAL:
      EndWaitWake(root, STATUS_NO_SUCH_DEVICE);
      return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MN_REMOVE_DEVICE: return RemovePdo(pdo, irp);
    default: return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
}

VOID NTAPI CancelWaitWake(PDEVICE_OBJECT pdo, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  RootPdo* root = RootOf(pdo);
  {
    std::lock_guard<std::mutex> guard(root->lock);
    if (root->waitWake == irp) root->waitWake = nullptr;
  }
  PoStartNextPowerIrp(irp);
  Complete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS PendWaitWake(RootPdo* root, PIRP irp) {
  {
    std::lock_guard<std::mutex> guard(root->lock);
    if (root->waitWake != nullptr || root->unplugged) {
      PoStartNextPowerIrp(irp);
      return Complete(irp, root->unplugged ? STATUS_NO_SUCH_DEVICE : STATUS_DEVICE_BUSY, 0);
    }
    root->waitWake = irp;
  }
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, CancelWaitWake);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    {
      std::lock_guard<std::mutex> guard(root->lock);
      root->waitWake = nullptr;
    }
    PoStartNextPowerIrp(irp);
    Complete(irp, STATUS_CANCELLED, 0);
  }
  return STATUS_PENDING;
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_WAIT_WAKE: return PendWaitWake(RootOf(pdo), irp);
    case IRP_MN_SET_POWER:
      if (stack->Parameters.Power.Type == DevicePowerState) PoSetPowerState(pdo, DevicePowerState, stack->Parameters.Power.State);
      PoStartNextPowerIrp(irp);
      return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MN_QUERY_POWER:
      PoStartNextPowerIrp(irp);
      return Complete(irp, STATUS_SUCCESS, 0);
    default:
      PoStartNextPowerIrp(irp);
      return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
}

NTSTATUS NTAPI RootDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  UNREFERENCED_PARAMETER(registryPath);
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  return STATUS_SUCCESS;
}

PDRIVER_OBJECT RootDriverLocked(RootBus& bus) {
  if (bus.driver == nullptr) LoadDriver(u"PnpManager", RootDriverEntry, u"", &bus.driver);
  return bus.driver;
}

}  // namespace

RootDeviceTraits::RootDeviceTraits() : capabilities(DefaultCapabilities()) {}

DEVICE_CAPABILITIES DefaultCapabilities() {
  DEVICE_CAPABILITIES caps{};
  caps.Size = sizeof(DEVICE_CAPABILITIES);
  caps.Version = 1;
  caps.UniqueID = 1;
  caps.Address = 0xFFFFFFFF;
  caps.UINumber = 0xFFFFFFFF;
  caps.DeviceState[PowerSystemWorking] = PowerDeviceD0;
  for (int s = PowerSystemSleeping1; s <= PowerSystemShutdown; ++s) caps.DeviceState[s] = PowerDeviceD3;
  caps.SystemWake = PowerSystemUnspecified;
  caps.DeviceWake = PowerDeviceUnspecified;
  return caps;
}

PDEVICE_OBJECT CreateRootPdo(RootDeviceTraits traits) {
  RootBus& bus = Bus();
  std::lock_guard<std::mutex> guard(bus.lock);
  PDRIVER_OBJECT driver = RootDriverLocked(bus);
  PDEVICE_OBJECT pdo = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(RootPdo*), nullptr, FILE_DEVICE_BUS_EXTENDER,
                                   FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &pdo);
  if (!NT_SUCCESS(status)) return nullptr;
  auto* root = new RootPdo();
  root->traits = std::move(traits);
  *static_cast<RootPdo**>(pdo->DeviceExtension) = root;
  pdo->Flags |= DO_BUS_ENUMERATED_DEVICE | DO_POWER_PAGABLE;
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  bus.reported.push_back(pdo);
  return pdo;
}

std::vector<PDEVICE_OBJECT> ReportedRootPdos() {
  RootBus& bus = Bus();
  std::lock_guard<std::mutex> guard(bus.lock);
  for (PDEVICE_OBJECT pdo : bus.reported) ObfReferenceObject(pdo);
  return bus.reported;
}

void UnplugRootPdo(PDEVICE_OBJECT pdo) {
  RootBus& bus = Bus();
  std::lock_guard<std::mutex> guard(bus.lock);
  auto it = std::find(bus.reported.begin(), bus.reported.end(), pdo);
  if (it == bus.reported.end()) return;
  bus.reported.erase(it);
  RootPdo* root = RootOf(pdo);
  std::lock_guard<std::mutex> rootGuard(root->lock);
  root->unplugged = true;
}

bool IsRootPdo(PDEVICE_OBJECT pdo) {
  RootBus& bus = Bus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return bus.driver != nullptr && pdo->DriverObject == bus.driver;
}

}  // namespace platform::kernel::pnp
