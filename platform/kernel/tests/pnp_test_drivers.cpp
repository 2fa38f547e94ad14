#include "platform/kernel/tests/pnp_test_drivers.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/base/utf16_text.h"
#include "platform/kernel/cm_resources_control.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/object_manager_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/pool_strings.h"
#include "testkit/forward_and_wait.h"

namespace pnp_test {
namespace {

constexpr ULONG kTestDriverTag = TD_POOL_TAG('T', 'b', 's', 't');

std::mutex logLock;
std::vector<std::string> theLog;
FunctionBehaviour behaviour;
FunctionDevice* lastFunction = nullptr;

enum class Kind { kBusFdo, kChildPdo, kFunction, kFilter };

struct Extension {
  Kind kind;
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
};

struct ChildExtension {
  Extension common;
  USHORT vendor;
  USHORT product;
  ULONG serial;
  bool present;
};

struct FunctionExtension {
  Extension common;
  FunctionDevice visible;
  bool gone;
  KSPIN_LOCK queueLock;
  std::deque<PIRP>* reads;
};

struct BusState {
  std::mutex lock;
  PDEVICE_OBJECT fdo = nullptr;
  PDRIVER_OBJECT driver = nullptr;
  std::vector<PDEVICE_OBJECT> children;
};
BusState bus;

PDRIVER_OBJECT busDriver = nullptr;
PDRIVER_OBJECT functionDriver = nullptr;
PDRIVER_OBJECT filterDriver = nullptr;

const char* MinorName(UCHAR minor) {
  switch (minor) {
    case IRP_MN_START_DEVICE: return "START";
    case IRP_MN_QUERY_REMOVE_DEVICE: return "QUERY_REMOVE";
    case IRP_MN_REMOVE_DEVICE: return "REMOVE";
    case IRP_MN_CANCEL_REMOVE_DEVICE: return "CANCEL_REMOVE";
    case IRP_MN_STOP_DEVICE: return "STOP";
    case IRP_MN_QUERY_STOP_DEVICE: return "QUERY_STOP";
    case IRP_MN_CANCEL_STOP_DEVICE: return "CANCEL_STOP";
    case IRP_MN_SURPRISE_REMOVAL: return "SURPRISE_REMOVAL";
    case IRP_MN_DEVICE_USAGE_NOTIFICATION: return "USAGE";
    default: return nullptr;  // queries are not logged
  }
}

void LogPnp(const char* who, UCHAR minor) {
  if (const char* name = MinorName(minor)) Log(std::string(who) + " " + name);
}

std::string PowerText(PIO_STACK_LOCATION stack) {
  const char* what = stack->MinorFunction == IRP_MN_SET_POWER ? "SET_POWER" : "QUERY_POWER";
  bool system = stack->Parameters.Power.Type == SystemPowerState;
  int n = system ? stack->Parameters.Power.State.SystemState - 1 : stack->Parameters.Power.State.DeviceState - 1;
  return std::string(what) + (system ? " S" : " D") + std::to_string(n);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS PassDown(Extension* ext, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(ext->lower, irp);
}

// Sends the request down and waits for it; the caller completes it afterwards.
NTSTATUS ForwardAndWait(Extension* ext, PIRP irp) { return tdlink::testing::ForwardAndWait(ext->lower, irp); }

PWSTR PoolStrings(const std::vector<std::u16string>& strings, bool list) {
  return platform::kernel::AllocatePoolStrings(strings, list, kTestDriverTag);
}

std::u16string Hex4(USHORT value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return platform::WidenUtf8(text);
}

// ---- Bus: the FDO on the root device and the child PDOs -----------------------------------------

NTSTATUS ReportChildren(Extension* ext, PIRP irp) {
  std::lock_guard<std::mutex> guard(bus.lock);
  std::vector<PDEVICE_OBJECT> present;
  for (PDEVICE_OBJECT child : bus.children)
    if (static_cast<ChildExtension*>(child->DeviceExtension)->present) present.push_back(child);
  size_t size = sizeof(DEVICE_RELATIONS) + (present.empty() ? 0 : present.size() - 1) * sizeof(PDEVICE_OBJECT);
  auto* relations = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, size, kTestDriverTag));
  relations->Count = static_cast<ULONG>(present.size());
  for (size_t i = 0; i < present.size(); ++i) {
    relations->Objects[i] = present[i];
    ObReferenceObject(present[i]);
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
  return PassDown(ext, irp);
}

NTSTATUS BusFdoPnp(Extension* ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  LogPnp("tdtbus", stack->MinorFunction);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: return Complete(irp, ForwardAndWait(ext, irp));
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      if (stack->Parameters.QueryDeviceRelations.Type == BusRelations) return ReportChildren(ext, irp);
      return PassDown(ext, irp);
    case IRP_MN_REMOVE_DEVICE: {
      std::vector<PDEVICE_OBJECT> children;
      {
        std::lock_guard<std::mutex> guard(bus.lock);
        bus.fdo = nullptr;
        children.swap(bus.children);
      }
      // The children were removed before their bus; their PDOs go with it.
      for (PDEVICE_OBJECT child : children) IoDeleteDevice(child);
      irp->IoStatus.Status = STATUS_SUCCESS;
      NTSTATUS status = PassDown(ext, irp);
      IoDetachDevice(ext->lower);
      IoDeleteDevice(ext->self);
      return status;
    }
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(ext, irp);
    default: return PassDown(ext, irp);
  }
}

NTSTATUS ChildQueryId(ChildExtension* child, PIRP irp) {
  std::u16string id = u"USB\\VID_" + Hex4(child->vendor) + u"&PID_" + Hex4(child->product);
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID: return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(PoolStrings({id}, false)));
    case BusQueryHardwareIDs:
      return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(PoolStrings({id + u"&REV_0100", id}, true)));
    case BusQueryCompatibleIDs:
      return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(PoolStrings({u"USB\\Class_FF"}, true)));
    case BusQueryInstanceID:
      return Complete(irp, STATUS_SUCCESS,
                      reinterpret_cast<ULONG_PTR>(PoolStrings({platform::WidenUtf8(std::to_string(child->serial))}, false)));
    default: return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
}

NTSTATUS ChildCapabilities(ChildExtension* child, PIRP irp) {
  PDEVICE_CAPABILITIES caps = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
  caps->UniqueID = 0;
  caps->Removable = 1;
  caps->SurpriseRemovalOK = 1;
  caps->Address = child->serial;
  caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
  for (int s = PowerSystemSleeping1; s <= PowerSystemShutdown; ++s) caps->DeviceState[s] = PowerDeviceD3;
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS ChildResources(ChildExtension* child, PIRP irp) {
  std::vector<UCHAR> list = platform::kernel::BuildResourceList(
      PNPBus, 0,
      {platform::kernel::MemoryResource(0xF0000000ull + child->serial * 0x10000ull, 0x10000),
       platform::kernel::InterruptResource(5, 0x50 + child->serial, 1, false, true)});
  auto* copy = static_cast<PUCHAR>(ExAllocatePoolWithTag(PagedPool, list.size(), kTestDriverTag));
  std::copy(list.begin(), list.end(), copy);
  return Complete(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(copy));
}

NTSTATUS ChildRemove(ChildExtension* child, PIRP irp) {
  Complete(irp, STATUS_SUCCESS);
  if (child->present) return STATUS_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.children.erase(std::remove(bus.children.begin(), bus.children.end(), child->common.self), bus.children.end());
  }
  IoDeleteDevice(child->common.self);
  return STATUS_SUCCESS;
}

NTSTATUS ChildPnp(ChildExtension* child, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  LogPnp("tdtbus-pdo", stack->MinorFunction);
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_ID: return ChildQueryId(child, irp);
    case IRP_MN_QUERY_CAPABILITIES: return ChildCapabilities(child, irp);
    case IRP_MN_QUERY_RESOURCES: return ChildResources(child, irp);
    case IRP_MN_REMOVE_DEVICE: return ChildRemove(child, irp);
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_DEVICE_USAGE_NOTIFICATION:
      return Complete(irp, STATUS_SUCCESS);
    default: return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
  }
}

NTSTATUS ChildPower(ChildExtension* child, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  PoStartNextPowerIrp(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER) {
    Log("tdtbus-pdo " + PowerText(stack));
    if (stack->Parameters.Power.Type == DevicePowerState)
      PoSetPowerState(child->common.self, DevicePowerState, stack->Parameters.Power.State);
    return Complete(irp, STATUS_SUCCESS);
  }
  if (stack->MinorFunction == IRP_MN_QUERY_POWER) return Complete(irp, STATUS_SUCCESS);
  return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}

// ---- Function driver ----------------------------------------------------------------------------

std::vector<UCHAR> CopyList(PCM_RESOURCE_LIST list) {
  const auto* bytes = reinterpret_cast<const UCHAR*>(list);
  return std::vector<UCHAR>(bytes, bytes + platform::kernel::ResourceListSize(list));
}

void FailQueuedReads(FunctionExtension* ext) {
  while (true) {
    PIRP irp = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&ext->queueLock, &irql);
    while (!ext->reads->empty() && irp == nullptr) {
      PIRP next = ext->reads->front();
      ext->reads->pop_front();
      if (IoSetCancelRoutine(next, nullptr) != nullptr) irp = next;
    }
    KeReleaseSpinLock(&ext->queueLock, irql);
    if (irp == nullptr) return;
    Complete(irp, STATUS_DELETE_PENDING);
  }
}

void DropInterface(FunctionExtension* ext) {
  if (ext->visible.interfaceName.Buffer == nullptr) return;
  IoSetDeviceInterfaceState(&ext->visible.interfaceName, FALSE);
  RtlFreeUnicodeString(&ext->visible.interfaceName);
}

NTSTATUS FunctionStart(FunctionExtension* ext, PIRP irp) {
  NTSTATUS status = ForwardAndWait(&ext->common, irp);
  if (NT_SUCCESS(status)) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ext->visible.rawResources = CopyList(stack->Parameters.StartDevice.AllocatedResources);
    ext->visible.translatedResources = CopyList(stack->Parameters.StartDevice.AllocatedResourcesTranslated);
    if (ext->visible.interfaceName.Buffer == nullptr) {
      UNICODE_STRING reference = RTL_CONSTANT_STRING(kTestReference);
      IoRegisterDeviceInterface(ext->visible.pdo, &kTestInterfaceClass, &reference, &ext->visible.interfaceName);
    }
    IoSetDeviceInterfaceState(&ext->visible.interfaceName, TRUE);
    if (behaviour.interfaceEnabled) behaviour.interfaceEnabled();
  }
  return Complete(irp, status);
}

NTSTATUS FunctionPnp(FunctionExtension* ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  LogPnp("tdtfunc", stack->MinorFunction);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: return FunctionStart(ext, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
      if (!NT_SUCCESS(behaviour.queryRemove)) return Complete(irp, behaviour.queryRemove);
      break;
    case IRP_MN_QUERY_STOP_DEVICE:
      if (!NT_SUCCESS(behaviour.queryStop)) return Complete(irp, behaviour.queryStop);
      break;
    case IRP_MN_STOP_DEVICE: DropInterface(ext); break;
    case IRP_MN_SURPRISE_REMOVAL:
      ext->gone = true;
      DropInterface(ext);
      FailQueuedReads(ext);
      break;
    case IRP_MN_REMOVE_DEVICE: {
      ext->gone = true;
      DropInterface(ext);
      FailQueuedReads(ext);
      irp->IoStatus.Status = STATUS_SUCCESS;
      NTSTATUS status = PassDown(&ext->common, irp);
      IoDetachDevice(ext->common.lower);
      if (lastFunction == &ext->visible) lastFunction = nullptr;
      ext->visible.~FunctionDevice();
      delete ext->reads;
      IoDeleteDevice(ext->common.self);
      return status;
    }
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_DEVICE_USAGE_NOTIFICATION:
      break;
    default: return PassDown(&ext->common, irp);
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(&ext->common, irp);
}

VOID NTAPI CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto* ext = static_cast<FunctionExtension*>(device->DeviceExtension);
  KIRQL irql;
  KeAcquireSpinLock(&ext->queueLock, &irql);
  ext->reads->erase(std::remove(ext->reads->begin(), ext->reads->end(), irp), ext->reads->end());
  KeReleaseSpinLock(&ext->queueLock, irql);
  Complete(irp, STATUS_CANCELLED);
}

NTSTATUS FunctionQueueRead(FunctionExtension* ext, PIRP irp) {
  if (ext->gone) return Complete(irp, STATUS_DELETE_PENDING);
  KIRQL irql;
  KeAcquireSpinLock(&ext->queueLock, &irql);
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, CancelRead);
  ext->reads->push_back(irp);
  KeReleaseSpinLock(&ext->queueLock, irql);
  return STATUS_PENDING;
}

struct SystemIrpContext {
  FunctionExtension* ext;
  PIRP systemIrp;
};

VOID DevicePowerDone(PDEVICE_OBJECT, UCHAR, POWER_STATE state, PVOID context, PIO_STATUS_BLOCK status) {
  auto* held = static_cast<SystemIrpContext*>(context);
  Log("tdtfunc device power D" + std::to_string(state.DeviceState - 1) + " done " +
      (NT_SUCCESS(status->Status) ? "ok" : "failed"));
  PIRP irp = held->systemIrp;
  FunctionExtension* ext = held->ext;
  delete held;
  IoCopyCurrentIrpStackLocationToNext(irp);
  PoStartNextPowerIrp(irp);
  PoCallDriver(ext->common.lower, irp);
}

NTSTATUS FunctionPower(FunctionExtension* ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  bool system = stack->Parameters.Power.Type == SystemPowerState;
  if (stack->MinorFunction == IRP_MN_QUERY_POWER) {
    Log("tdtfunc " + PowerText(stack));
    if (system && !NT_SUCCESS(behaviour.queryPower)) {
      PoStartNextPowerIrp(irp);
      return Complete(irp, behaviour.queryPower);
    }
  } else if (stack->MinorFunction == IRP_MN_SET_POWER) {
    Log("tdtfunc " + PowerText(stack));
    if (system) {
      // The power policy owner: the device state for the system state, then the system request.
      POWER_STATE wanted;
      wanted.DeviceState = stack->Parameters.Power.State.SystemState == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
      IoMarkIrpPending(irp);
      PoRequestPowerIrp(ext->visible.pdo, IRP_MN_SET_POWER, wanted, DevicePowerDone, new SystemIrpContext{ext, irp}, nullptr);
      return STATUS_PENDING;
    }
    PoSetPowerState(ext->common.self, DevicePowerState, stack->Parameters.Power.State);
  }
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(ext->common.lower, irp);
}

// ---- Dispatch -----------------------------------------------------------------------------------

NTSTATUS FilterPnp(Extension* ext, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  LogPnp("tdtfilt", stack->MinorFunction);
  if (stack->MinorFunction != IRP_MN_REMOVE_DEVICE) return PassDown(ext, irp);
  NTSTATUS status = PassDown(ext, irp);
  IoDetachDevice(ext->lower);
  IoDeleteDevice(ext->self);
  return status;
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<Extension*>(device->DeviceExtension);
  switch (ext->kind) {
    case Kind::kBusFdo: return BusFdoPnp(ext, irp);
    case Kind::kChildPdo: return ChildPnp(reinterpret_cast<ChildExtension*>(ext), irp);
    case Kind::kFunction: return FunctionPnp(reinterpret_cast<FunctionExtension*>(ext), irp);
    case Kind::kFilter: return FilterPnp(ext, irp);
  }
  return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<Extension*>(device->DeviceExtension);
  switch (ext->kind) {
    case Kind::kChildPdo: return ChildPower(reinterpret_cast<ChildExtension*>(ext), irp);
    case Kind::kFunction: return FunctionPower(reinterpret_cast<FunctionExtension*>(ext), irp);
    case Kind::kFilter: {
      PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
      if (stack->MinorFunction == IRP_MN_SET_POWER) Log("tdtfilt " + PowerText(stack));
      [[fallthrough]];
    }
    case Kind::kBusFdo:
      PoStartNextPowerIrp(irp);
      IoSkipCurrentIrpStackLocation(irp);
      return PoCallDriver(ext->lower, irp);
  }
  return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS NTAPI DispatchFile(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<Extension*>(device->DeviceExtension);
  if (ext->kind == Kind::kFilter) return PassDown(ext, irp);
  if (ext->kind != Kind::kFunction) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  auto* function = reinterpret_cast<FunctionExtension*>(ext);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      if (function->gone) return Complete(irp, STATUS_DELETE_PENDING);
      function->visible.lastOpenName = std::u16string(platform::kernel::ViewOf(&stack->FileObject->FileName));
      return Complete(irp, STATUS_SUCCESS);
    case IRP_MJ_READ: return FunctionQueueRead(function, irp);
    default: return Complete(irp, STATUS_SUCCESS);
  }
}

NTSTATUS Attach(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, Kind kind, ULONG extensionSize, Extension** made) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, extensionSize, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<Extension*>(device->DeviceExtension);
  ext->kind = kind;
  ext->self = device;
  ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
  device->Flags |= DO_POWER_PAGABLE | DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  *made = ext;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI BusAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  Log("tdtbus AddDevice");
  Extension* ext = nullptr;
  NTSTATUS status = Attach(driver, pdo, Kind::kBusFdo, sizeof(Extension), &ext);
  if (NT_SUCCESS(status)) {
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.fdo = ext->self;
  }
  return status;
}

NTSTATUS NTAPI FunctionAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  Log("tdtfunc AddDevice");
  Extension* ext = nullptr;
  NTSTATUS status = Attach(driver, pdo, Kind::kFunction, sizeof(FunctionExtension), &ext);
  if (!NT_SUCCESS(status)) return status;
  auto* function = reinterpret_cast<FunctionExtension*>(ext);
  new (&function->visible) FunctionDevice{};
  function->visible.pdo = pdo;
  function->reads = new std::deque<PIRP>();
  KeInitializeSpinLock(&function->queueLock);
  lastFunction = &function->visible;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI FilterAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  Log("tdtfilt AddDevice");
  Extension* ext = nullptr;
  return Attach(driver, pdo, Kind::kFilter, sizeof(Extension), &ext);
}

VOID NTAPI Unload(PDRIVER_OBJECT) {}

void SetDispatch(PDRIVER_OBJECT driver, PDRIVER_ADD_DEVICE addDevice) {
  driver->DriverExtension->AddDevice = addDevice;
  driver->DriverUnload = Unload;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_CLEANUP, IRP_MJ_READ}) driver->MajorFunction[major] = DispatchFile;
}

NTSTATUS NTAPI BusEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  SetDispatch(driver, BusAddDevice);
  bus.driver = driver;
  return STATUS_SUCCESS;
}
NTSTATUS NTAPI FunctionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  SetDispatch(driver, FunctionAddDevice);
  return STATUS_SUCCESS;
}
NTSTATUS NTAPI FilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  SetDispatch(driver, FilterAddDevice);
  return STATUS_SUCCESS;
}

void Invalidate() {
  PDEVICE_OBJECT fdo;
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    fdo = bus.fdo;
  }
  if (fdo != nullptr) IoInvalidateDeviceRelations(static_cast<Extension*>(fdo->DeviceExtension)->lower, BusRelations);
}

}  // namespace

void Log(const std::string& entry) {
  std::lock_guard<std::mutex> guard(logLock);
  theLog.push_back(entry);
}

std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> guard(logLock);
  return std::exchange(theLog, {});
}

FunctionBehaviour& Behaviour() { return behaviour; }
FunctionDevice* LastFunctionDevice() { return lastFunction; }

void LoadTestDrivers() {
  behaviour = FunctionBehaviour{};
  TakeLog();
  platform::kernel::LoadDriver(u"tdtbus", BusEntry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdtbus", &busDriver);
  platform::kernel::LoadDriver(u"tdtfunc", FunctionEntry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdtfunc",
                               &functionDriver);
  platform::kernel::LoadDriver(u"tdtfilt", FilterEntry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdtfilt",
                               &filterDriver);
}

void UnloadTestDrivers() {
  {
    // Children never reported (or still present) are the bus driver's to delete.
    std::lock_guard<std::mutex> guard(bus.lock);
    for (PDEVICE_OBJECT child : bus.children) IoDeleteDevice(child);
    bus.children.clear();
  }
  for (PDRIVER_OBJECT* driver : {&filterDriver, &functionDriver, &busDriver}) {
    if (*driver != nullptr) platform::kernel::UnloadDriver(*driver);
    *driver = nullptr;
  }
}

NTSTATUS AddTestBus(std::u16string* busPath) {
  using namespace platform::kernel::pnp;
  NTSTATUS status = InstallDriverForId(u"ROOT\\TDTBUS", DriverBinding{u"tdtbus", {}, {}, {}, u"Test bus"});
  if (!NT_SUCCESS(status)) return status;
  RootDeviceTraits traits;
  traits.deviceId = u"ROOT\\TDTBUS";
  traits.instanceId = u"0000";
  traits.hardwareIds = {u"ROOT\\TDTBUS"};
  return AddRootDevice(traits, busPath);
}

void PlugChild(USHORT vendor, USHORT product, ULONG serial) {
  PDEVICE_OBJECT pdo = nullptr;
  IoCreateDevice(bus.driver, sizeof(ChildExtension), nullptr, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME, FALSE,
                 &pdo);
  auto* child = static_cast<ChildExtension*>(pdo->DeviceExtension);
  child->common.kind = Kind::kChildPdo;
  child->common.self = pdo;
  child->vendor = vendor;
  child->product = product;
  child->serial = serial;
  child->present = true;
  pdo->Flags |= DO_BUS_ENUMERATED_DEVICE | DO_POWER_PAGABLE;
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.children.push_back(pdo);
  }
  Invalidate();
}

void UnplugChild(ULONG serial) {
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    for (PDEVICE_OBJECT child : bus.children) {
      auto* ext = static_cast<ChildExtension*>(child->DeviceExtension);
      if (ext->serial == serial) ext->present = false;
    }
  }
  Invalidate();
}

}  // namespace pnp_test
