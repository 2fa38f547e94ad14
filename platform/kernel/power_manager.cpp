#include "power_manager_control.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "../base/verifier.h"
#include "device_node.h"
#include "device_object.h"
#include "driver_object_control.h"
#include "irp_control.h"
#include "irql_control.h"
#include "object_manager.h"
#include "pnp_manager_control.h"
#include "pnp_requests.h"
#include "power_event_queue.h"

namespace platform::kernel::power {
namespace {

struct PowerRecords {
  std::mutex lock;
  std::map<PDEVICE_OBJECT, DEVICE_POWER_STATE> devices;
  SYSTEM_POWER_STATE system = PowerSystemWorking;
  std::vector<std::pair<ULONG, PowerHooks>> hooks;
  ULONG nextHook = 1;
};

PowerRecords& ThePowerRecords() {
  static PowerRecords* state = new PowerRecords();
  return *state;
}

// A request made with PoRequestPowerIrp, until its completion function has run.
struct PowerRequest {
  PDEVICE_OBJECT device;  // as the requester named it
  PDEVICE_OBJECT top;     // referenced
  UCHAR minor;
  POWER_STATE state;
  PREQUEST_POWER_COMPLETE completion;
  PVOID context;
  PDRIVER_OBJECT requester;
};

void FinishPowerRequest(PIRP irp, PVOID context) {
  auto* request = static_cast<PowerRequest*>(context);
  if (request->completion != nullptr) {
    DriverScope scope(request->requester);
    std::string what = "the power completion function of driver " + DriverNameOf(request->requester);
    CallCheckingIrql(what.c_str(), [&] {
      request->completion(request->device, request->minor, request->state, request->context, &irp->IoStatus);
    });
  }
  FreeIrpOfIoManager(irp);
  ObfDereferenceObject(request->top);
  delete request;
}

// The PDOs of every node with a driver stack, parents first, each referenced.
std::vector<PDEVICE_OBJECT> StacksParentsFirst() {
  std::vector<PDEVICE_OBJECT> pdos;
  std::lock_guard<std::mutex> guard(pnp::TreeLock());
  for (pnp::DeviceNode* node : pnp::AllNodesParentsFirstLocked()) {
    if (!pnp::HasDriverStack(node->state)) continue;
    ObfReferenceObject(node->pdo);
    pdos.push_back(node->pdo);
  }
  return pdos;
}

NTSTATUS SendSystemPower(PDEVICE_OBJECT pdo, UCHAR minor, SYSTEM_POWER_STATE state, POWER_ACTION action) {
  return pnp::SendPowerRequest(pdo, minor, [&](PIO_STACK_LOCATION s) {
           s->Parameters.Power.SystemContext = 0;
           s->Parameters.Power.Type = SystemPowerState;
           s->Parameters.Power.State.SystemState = state;
           s->Parameters.Power.ShutdownType = action;
         }).status;
}

void SetSystemState(SYSTEM_POWER_STATE state) {
  PowerRecords& p = ThePowerRecords();
  std::lock_guard<std::mutex> guard(p.lock);
  p.system = state;
}

std::vector<PowerHooks> Hooks() {
  PowerRecords& p = ThePowerRecords();
  std::lock_guard<std::mutex> guard(p.lock);
  std::vector<PowerHooks> hooks;
  for (auto& [id, h] : p.hooks) hooks.push_back(h);
  return hooks;
}

// The kernel's part of a sleep: queries, then the set-power requests down. The status of a query
// that failed (after the queried stacks were set back to working), or success.
NTSTATUS PowerDown(const std::vector<PDEVICE_OBJECT>& stacks, SYSTEM_POWER_STATE sleepState, POWER_ACTION action) {
  std::vector<PDEVICE_OBJECT> queried;
  for (auto it = stacks.rbegin(); it != stacks.rend(); ++it) {
    NTSTATUS status = SendSystemPower(*it, IRP_MN_QUERY_POWER, sleepState, action);
    queried.push_back(*it);
    if (!NT_SUCCESS(status)) {
      for (auto back = queried.rbegin(); back != queried.rend(); ++back)
        SendSystemPower(*back, IRP_MN_SET_POWER, PowerSystemWorking, PowerActionNone);
      return status;
    }
  }
  for (auto it = stacks.rbegin(); it != stacks.rend(); ++it) SendSystemPower(*it, IRP_MN_SET_POWER, sleepState, action);
  SetSystemState(sleepState);
  return STATUS_SUCCESS;
}

void PowerUp(const std::vector<PDEVICE_OBJECT>& stacks, POWER_ACTION action) {
  SetSystemState(PowerSystemWorking);
  for (PDEVICE_OBJECT pdo : stacks) SendSystemPower(pdo, IRP_MN_SET_POWER, PowerSystemWorking, action);
}

}  // namespace

DEVICE_POWER_STATE DevicePowerStateOf(PDEVICE_OBJECT device) {
  PowerRecords& p = ThePowerRecords();
  std::lock_guard<std::mutex> guard(p.lock);
  auto it = p.devices.find(device);
  return it == p.devices.end() ? PowerDeviceD0 : it->second;
}

SYSTEM_POWER_STATE CurrentSystemPowerState() {
  PowerRecords& p = ThePowerRecords();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.system;
}

ULONG AddPowerHooks(PowerHooks hooks) {
  PowerRecords& p = ThePowerRecords();
  std::lock_guard<std::mutex> guard(p.lock);
  ULONG id = p.nextHook++;
  p.hooks.emplace_back(id, std::move(hooks));
  return id;
}

void RemovePowerHooks(ULONG id) {
  PowerRecords& p = ThePowerRecords();
  std::lock_guard<std::mutex> guard(p.lock);
  std::erase_if(p.hooks, [id](const auto& entry) { return entry.first == id; });
}

NTSTATUS SleepAndResume(SYSTEM_POWER_STATE sleepState, const std::function<void()>& whileAsleep) {
  if (sleepState < PowerSystemSleeping1 || sleepState > PowerSystemHibernate) return STATUS_INVALID_PARAMETER;
  if (IrqlAbove(PASSIVE_LEVEL, "SleepAndResume")) return STATUS_INVALID_DEVICE_STATE;
  POWER_ACTION action = sleepState == PowerSystemHibernate ? PowerActionHibernate : PowerActionSleep;
  PostPowerEventAndWait(PowerEventSleep, sleepState, true);
  for (const PowerHooks& h : Hooks())
    if (h.beforeSleep) h.beforeSleep(sleepState);
  std::vector<PDEVICE_OBJECT> stacks;
  NTSTATUS status = STATUS_SUCCESS;
  pnp::RunOnPnpManagerThread([&] {
    stacks = StacksParentsFirst();
    status = PowerDown(stacks, sleepState, action);
  });
  if (NT_SUCCESS(status)) {
    if (whileAsleep) whileAsleep();
    pnp::RunOnPnpManagerThread([&] { PowerUp(stacks, action); });
  }
  for (PDEVICE_OBJECT pdo : stacks) ObfDereferenceObject(pdo);
  PostPowerEventAndWait(PowerEventResume, sleepState, NT_SUCCESS(status));
  for (const PowerHooks& h : Hooks())
    if (h.afterResume) h.afterResume(sleepState, NT_SUCCESS(status));
  return status;
}

}  // namespace platform::kernel::power

using namespace platform::kernel;
using namespace platform::kernel::power;

extern "C" {

NTSTATUS NTAPI PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                 PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp) {
  if (IrqlAbove(DISPATCH_LEVEL, "PoRequestPowerIrp")) return STATUS_INVALID_DEVICE_STATE;
  if (DeviceObject == nullptr) return STATUS_INVALID_PARAMETER;
  if (MinorFunction != IRP_MN_SET_POWER && MinorFunction != IRP_MN_QUERY_POWER && MinorFunction != IRP_MN_WAIT_WAKE)
    return STATUS_INVALID_PARAMETER_2;
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(DeviceObject);
  auto* request = new PowerRequest{DeviceObject, top, MinorFunction, PowerState, CompletionFunction, Context, CurrentDriver()};
  PIRP irp = AllocateIrpOfIoManager(top->StackSize, FinishPowerRequest, request);
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = IRP_MJ_POWER;
  stack->MinorFunction = MinorFunction;
  if (MinorFunction == IRP_MN_WAIT_WAKE) {
    stack->Parameters.WaitWake.PowerState = PowerState.SystemState;
  } else {
    stack->Parameters.Power.Type = DevicePowerState;
    stack->Parameters.Power.State = PowerState;
    stack->Parameters.Power.ShutdownType = PowerActionNone;
  }
  if (Irp != nullptr) *Irp = irp;
  IoCallDriver(top, irp);
  return STATUS_PENDING;
}

NTSTATUS NTAPI PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return IofCallDriver(DeviceObject, Irp); }

VOID NTAPI PoStartNextPowerIrp(PIRP Irp) { UNREFERENCED_PARAMETER(Irp); }

POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
  PowerRecords& p = platform::kernel::power::ThePowerRecords();
  std::lock_guard<std::mutex> guard(p.lock);
  POWER_STATE old{};
  if (Type == SystemPowerState) {
    old.SystemState = p.system;
    return old;
  }
  auto [it, added] = p.devices.try_emplace(DeviceObject, PowerDeviceD0);
  old.DeviceState = it->second;
  it->second = State.DeviceState;
  return old;
}

}  // extern "C"
