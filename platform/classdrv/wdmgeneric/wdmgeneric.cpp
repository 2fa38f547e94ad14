#include "wdmgeneric.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/verifier.h"

namespace {

constexpr ULONG kMagic = 0x656e6547;  // "Gene"
constexpr ULONG kRemoveLockTag = TD_POOL_TAG('G', 'e', 'n', 'e');

enum class PnpState { NotStarted, Started, StopPending, Stopped, RemovePending, SurpriseRemoved, Removed };

// A save or restore handed to the driver: InCallback while its callback runs, DoneInCallback when
// it completed before returning, Waiting when it will complete later.
enum class Phase { Idle, InCallback, DoneInCallback, Waiting };

}  // namespace

struct _GENERIC_EXTENSION {
  ULONG magic;
  PDEVICE_OBJECT fdo;
  PDEVICE_OBJECT pdo;
  PDEVICE_OBJECT ldo;
  PGENERIC_REMOVE_LOCK removeLock;
  PGENERIC_START_DEVICE startDevice;
  PGENERIC_STOP_DEVICE stopDevice;
  PGENERIC_REMOVE_DEVICE removeDevice;
  PGENERIC_QUERY_REMOVE queryRemove;
  PGENERIC_SAVE_RESTORE saveDeviceContext;
  PGENERIC_SAVE_RESTORE restoreDeviceContext;
  char name[32];
  PnpState state;
  PnpState stateBeforeQuery;
  bool started;  // StartDevice succeeded and StopDevice has not run since
  DEVICE_POWER_STATE devicePower;
  // The save or restore under way (the context the callbacks get is the extension itself).
  Phase phase;
  bool saving;
  PIRP powerIrp;
  DEVICE_POWER_STATE powerFrom;
  DEVICE_POWER_STATE powerTo;
  PIRP systemIrp;  // the system set-power request waiting for its device request
};

namespace {

// Every initialised extension, so that a context handed back is checked before it is used.
struct Extensions {
  std::mutex lock;
  std::vector<PGENERIC_EXTENSION> live;
};

// Plain statics: they go with the image when its last importer has let go of it.
Extensions& Registry() {
  static Extensions extensions;
  return extensions;
}

void Forget(PGENERIC_EXTENSION pdx) {
  Extensions& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::erase(r.live, pdx);
}

bool CheckExtension(PGENERIC_EXTENSION pdx, const char* caller) {
  if (pdx != nullptr && pdx->magic == kMagic) return true;
  platform::VerifierFail(std::string(caller) + " with a generic extension that InitializeGenericExtension did not set up");
  return false;
}

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// ---- passing requests down ----

NTSTATUS NTAPI OnForwardDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request to the lower device and waits until it comes back; the request is still ours.
NTSTATUS ForwardAndWait(PGENERIC_EXTENSION pdx, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, OnForwardDone, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(pdx->ldo, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return irp->IoStatus.Status;
}

NTSTATUS PassDown(PGENERIC_EXTENSION pdx, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(pdx->ldo, irp);
}

// ---- Plug and Play ----

PCM_PARTIAL_RESOURCE_LIST FirstPartialList(PCM_RESOURCE_LIST list) {
  return list != nullptr && list->Count > 0 ? &list->List[0].PartialResourceList : nullptr;
}

void StopIfStarted(PGENERIC_EXTENSION pdx, BOOLEAN touchable) {
  if (!pdx->started) return;
  pdx->started = false;
  pdx->stopDevice(pdx->fdo, touchable);
}

NTSTATUS StartDevice(PGENERIC_EXTENSION pdx, PIRP irp) {
  NTSTATUS status = ForwardAndWait(pdx, irp);
  if (NT_SUCCESS(status)) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    status = pdx->startDevice(pdx->fdo, FirstPartialList(stack->Parameters.StartDevice.AllocatedResources),
                              FirstPartialList(stack->Parameters.StartDevice.AllocatedResourcesTranslated));
    if (NT_SUCCESS(status)) {
      pdx->started = true;
      pdx->state = PnpState::Started;
      POWER_STATE d0;
      d0.DeviceState = PowerDeviceD0;
      PoSetPowerState(pdx->fdo, DevicePowerState, d0);
      pdx->devicePower = PowerDeviceD0;
    } else {
      // What the driver did before it failed is undone by its own stop.
      DbgPrint("%s - StartDevice failed with 0x%08X\n", pdx->name, static_cast<unsigned>(status));
      pdx->stopDevice(pdx->fdo, TRUE);
    }
  }
  return CompleteRequest(irp, status);
}

NTSTATUS QueryRemove(PGENERIC_EXTENSION pdx, PIRP irp) {
  if (!pdx->queryRemove(pdx->fdo)) return CompleteRequest(irp, STATUS_UNSUCCESSFUL);
  if (pdx->state != PnpState::RemovePending) pdx->stateBeforeQuery = pdx->state;
  pdx->state = PnpState::RemovePending;
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(pdx, irp);
}

// Back from a query that was not followed through (a cancelled removal or stop).
NTSTATUS CancelQuery(PGENERIC_EXTENSION pdx, PIRP irp, PnpState queried) {
  ForwardAndWait(pdx, irp);
  if (pdx->state == queried) pdx->state = pdx->stateBeforeQuery;
  return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS QueryStop(PGENERIC_EXTENSION pdx, PIRP irp) {
  if (pdx->state != PnpState::StopPending) pdx->stateBeforeQuery = pdx->state;
  pdx->state = PnpState::StopPending;
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(pdx, irp);
}

NTSTATUS Stop(PGENERIC_EXTENSION pdx, PIRP irp) {
  StopIfStarted(pdx, TRUE);
  pdx->state = PnpState::Stopped;
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(pdx, irp);
}

NTSTATUS SurpriseRemoval(PGENERIC_EXTENSION pdx, PIRP irp) {
  pdx->state = PnpState::SurpriseRemoved;
  StopIfStarted(pdx, FALSE);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(pdx, irp);
}

// The device goes: stop, wait for every holder of the remove lock, tell the lower drivers, and
// hand the device to the driver's RemoveDevice, after which nothing of it may be touched.
NTSTATUS Remove(PGENERIC_EXTENSION pdx, PIRP irp) {
  StopIfStarted(pdx, pdx->state != PnpState::SurpriseRemoved);
  pdx->state = PnpState::Removed;
  PGENERIC_REMOVE_LOCK lock = pdx->removeLock;
  PDEVICE_OBJECT fdo = pdx->fdo;
  PGENERIC_REMOVE_DEVICE removeDevice = pdx->removeDevice;
  IoReleaseRemoveLockAndWait(lock, irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  NTSTATUS status = PassDown(pdx, irp);
  Forget(pdx);
  pdx->magic = 0;
  removeDevice(fdo);
  return status;
}

NTSTATUS DispatchPnpMinor(PGENERIC_EXTENSION pdx, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
      return StartDevice(pdx, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
      return QueryRemove(pdx, irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      return CancelQuery(pdx, irp, PnpState::RemovePending);
    case IRP_MN_QUERY_STOP_DEVICE:
      return QueryStop(pdx, irp);
    case IRP_MN_CANCEL_STOP_DEVICE:
      return CancelQuery(pdx, irp, PnpState::StopPending);
    case IRP_MN_STOP_DEVICE:
      return Stop(pdx, irp);
    case IRP_MN_SURPRISE_REMOVAL:
      return SurpriseRemoval(pdx, irp);
    default:
      return PassDown(pdx, irp);
  }
}

// ---- device power: saving before D0 is left, restoring after it is back ----

NTSTATUS NTAPI OnPoweredDown(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* pdx = static_cast<PGENERIC_EXTENSION>(context);
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  IoReleaseRemoveLock(pdx->removeLock, irp);
  return STATUS_SUCCESS;
}

void RecordDevicePower(PGENERIC_EXTENSION pdx, DEVICE_POWER_STATE state) {
  POWER_STATE power;
  power.DeviceState = state;
  PoSetPowerState(pdx->fdo, DevicePowerState, power);
  pdx->devicePower = state;
}

// The context is saved: the device leaves D0.
NTSTATUS PowerDown(PGENERIC_EXTENSION pdx, PIRP irp, DEVICE_POWER_STATE to) {
  RecordDevicePower(pdx, to);
  PoStartNextPowerIrp(irp);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, OnPoweredDown, pdx, TRUE, TRUE, TRUE);
  return PoCallDriver(pdx->ldo, irp);
}

// The device request back to D0 ends (restored, or refused below): it completes, and only then
// lets go of the remove lock.
void CompletePowerUp(PGENERIC_EXTENSION pdx, PIRP irp) {
  PGENERIC_REMOVE_LOCK lock = pdx->removeLock;
  PoStartNextPowerIrp(irp);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  IoReleaseRemoveLock(lock, irp);
}

std::mutex& PhaseLock() {
  static std::mutex lock;
  return lock;
}

void BeginSaveRestore(PGENERIC_EXTENSION pdx, PIRP irp, bool saving, DEVICE_POWER_STATE from, DEVICE_POWER_STATE to) {
  std::lock_guard<std::mutex> guard(PhaseLock());
  pdx->phase = Phase::InCallback;
  pdx->saving = saving;
  pdx->powerIrp = irp;
  pdx->powerFrom = from;
  pdx->powerTo = to;
}

// After the callback returned: true when it completed already; otherwise the request now waits
// for GenericSaveRestoreComplete (marked pending first when `markPending`).
bool CallbackCompleted(PGENERIC_EXTENSION pdx, PIRP irp, bool markPending) {
  std::lock_guard<std::mutex> guard(PhaseLock());
  if (pdx->phase == Phase::DoneInCallback) {
    pdx->phase = Phase::Idle;
    return true;
  }
  if (markPending) IoMarkIrpPending(irp);
  pdx->phase = Phase::Waiting;
  return false;
}

// The lower drivers have powered the device (the request is ours again, at PASSIVE_LEVEL as the
// device is pageable): the driver restores its context, now or later.
NTSTATUS PowerUp(PGENERIC_EXTENSION pdx, PIRP irp, DEVICE_POWER_STATE from) {
  IoMarkIrpPending(irp);
  if (!NT_SUCCESS(ForwardAndWait(pdx, irp))) {
    CompletePowerUp(pdx, irp);
    return STATUS_PENDING;
  }
  RecordDevicePower(pdx, PowerDeviceD0);
  BeginSaveRestore(pdx, irp, false, from, PowerDeviceD0);
  pdx->restoreDeviceContext(pdx->fdo, from, PowerDeviceD0, pdx);
  if (CallbackCompleted(pdx, irp, false)) CompletePowerUp(pdx, irp);
  return STATUS_PENDING;
}

NTSTATUS SetDevicePower(PGENERIC_EXTENSION pdx, PIRP irp, DEVICE_POWER_STATE to) {
  DEVICE_POWER_STATE from = pdx->devicePower;
  bool busy = false;
  {
    std::lock_guard<std::mutex> guard(PhaseLock());
    busy = pdx->phase != Phase::Idle;
  }
  if (busy) {
    platform::VerifierFail(std::string(pdx->name) + ": a device power request while a save or restore is waiting");
    PoStartNextPowerIrp(irp);
    CompleteRequest(irp, STATUS_DEVICE_BUSY);
    IoReleaseRemoveLock(pdx->removeLock, irp);
    return STATUS_DEVICE_BUSY;
  }
  if (!pdx->started || from == to || (from != PowerDeviceD0 && to != PowerDeviceD0)) {
    // Nothing to save or restore: not started, no change, or between two low-power states.
    if (pdx->started) RecordDevicePower(pdx, to);
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = PoCallDriver(pdx->ldo, irp);
    IoReleaseRemoveLock(pdx->removeLock, irp);
    return status;
  }
  if (to == PowerDeviceD0) return PowerUp(pdx, irp, from);
  BeginSaveRestore(pdx, irp, true, from, to);
  pdx->saveDeviceContext(pdx->fdo, from, to, pdx);
  if (CallbackCompleted(pdx, irp, true)) return PowerDown(pdx, irp, to);
  return STATUS_PENDING;
}

// ---- system power: the device state that goes with it ----

DEVICE_POWER_STATE DeviceStateFor(SYSTEM_POWER_STATE state) {
  return state == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
}

NTSTATUS NTAPI OnSystemPowerDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* pdx = static_cast<PGENERIC_EXTENSION>(context);
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  IoReleaseRemoveLock(pdx->removeLock, irp);
  return STATUS_SUCCESS;
}

NTSTATUS PassSystemPowerDown(PGENERIC_EXTENSION pdx, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, OnSystemPowerDone, pdx, TRUE, TRUE, TRUE);
  return PoCallDriver(pdx->ldo, irp);
}

// The device request is done: the held system request goes down.
VOID NTAPI OnDeviceStateReached(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK) {
  auto* pdx = static_cast<PGENERIC_EXTENSION>(context);
  PIRP systemIrp = pdx->systemIrp;
  pdx->systemIrp = nullptr;
  PassSystemPowerDown(pdx, systemIrp);
}

// The system request waits while the device request for the state that goes with it runs; it
// then goes down once, so no request is completed a second time from inside its own completion.
NTSTATUS SetSystemPower(PGENERIC_EXTENSION pdx, PIRP irp) {
  DEVICE_POWER_STATE wanted = DeviceStateFor(IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.SystemState);
  if (!pdx->started || wanted == pdx->devicePower) return PassSystemPowerDown(pdx, irp);
  IoMarkIrpPending(irp);
  pdx->systemIrp = irp;
  POWER_STATE device;
  device.DeviceState = wanted;
  NTSTATUS status = PoRequestPowerIrp(pdx->pdo, IRP_MN_SET_POWER, device, OnDeviceStateReached, pdx, nullptr);
  if (status != STATUS_PENDING) {
    DbgPrint("%s - PoRequestPowerIrp failed with 0x%08X\n", pdx->name, static_cast<unsigned>(status));
    pdx->systemIrp = nullptr;
    PassSystemPowerDown(pdx, irp);
  }
  return STATUS_PENDING;
}

bool ReservedAreZero(const GENERIC_INIT_STRUCT& isp) {
  return isp.Reserved1 == nullptr && isp.Reserved2 == nullptr && isp.Reserved3 == nullptr &&
         isp.Reserved4 == nullptr && isp.Flags == 0 &&
         std::all_of(std::begin(isp.Reserved5), std::end(isp.Reserved5), [](PVOID p) { return p == nullptr; });
}

bool InitBlockUsable(const GENERIC_INIT_STRUCT* isp) {
  return isp != nullptr && isp->Size == sizeof(GENERIC_INIT_STRUCT) && ReservedAreZero(*isp) &&
         isp->DeviceObject != nullptr && isp->Pdo != nullptr && isp->Ldo != nullptr && isp->RemoveLock != nullptr &&
         isp->StartDevice != nullptr && isp->StopDevice != nullptr && isp->RemoveDevice != nullptr &&
         isp->QueryRemove != nullptr && isp->SaveDeviceContext != nullptr && isp->RestoreDeviceContext != nullptr;
}

void CopyName(const UNICODE_STRING& name, char (&out)[32]) {
  size_t length = name.Buffer == nullptr ? 0 : std::min<size_t>(name.Length / sizeof(WCHAR), sizeof out - 1);
  for (size_t i = 0; i < length; ++i) {
    WCHAR c = name.Buffer[i];
    out[i] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  out[length] = 0;
}

}  // namespace

extern "C" {

ULONG NTAPI GetSizeofGenericExtension(VOID) { return sizeof(GENERIC_EXTENSION); }

NTSTATUS NTAPI InitializeGenericExtension(PGENERIC_EXTENSION pdx, PGENERIC_INIT_STRUCT isp) {
  if (pdx == nullptr || !InitBlockUsable(isp)) return STATUS_INVALID_PARAMETER;
  *pdx = GENERIC_EXTENSION{};
  pdx->magic = kMagic;
  pdx->fdo = isp->DeviceObject;
  pdx->pdo = isp->Pdo;
  pdx->ldo = isp->Ldo;
  pdx->removeLock = isp->RemoveLock;
  pdx->startDevice = isp->StartDevice;
  pdx->stopDevice = isp->StopDevice;
  pdx->removeDevice = isp->RemoveDevice;
  pdx->queryRemove = isp->QueryRemove;
  pdx->saveDeviceContext = isp->SaveDeviceContext;
  pdx->restoreDeviceContext = isp->RestoreDeviceContext;
  CopyName(isp->DebugName, pdx->name);
  pdx->state = PnpState::NotStarted;
  pdx->stateBeforeQuery = PnpState::NotStarted;
  pdx->devicePower = PowerDeviceD0;
  pdx->phase = Phase::Idle;
  IoInitializeRemoveLock(pdx->removeLock, kRemoveLockTag, 0, 0);
  Extensions& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // A device whose AddDevice failed after this call leaves its entry; a new device in that
  // memory takes it over.
  if (std::find(r.live.begin(), r.live.end(), pdx) == r.live.end()) r.live.push_back(pdx);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI GenericDispatchPnp(PGENERIC_EXTENSION pdx, PIRP Irp) {
  if (!CheckExtension(pdx, "GenericDispatchPnp")) return CompleteRequest(Irp, STATUS_INVALID_PARAMETER);
  NTSTATUS status = IoAcquireRemoveLock(pdx->removeLock, Irp);
  if (!NT_SUCCESS(status)) return CompleteRequest(Irp, status);
  bool removing = IoGetCurrentIrpStackLocation(Irp)->MinorFunction == IRP_MN_REMOVE_DEVICE;
  if (removing) return Remove(pdx, Irp);
  PGENERIC_REMOVE_LOCK lock = pdx->removeLock;
  status = DispatchPnpMinor(pdx, Irp);
  IoReleaseRemoveLock(lock, Irp);
  return status;
}

NTSTATUS NTAPI GenericDispatchPower(PGENERIC_EXTENSION pdx, PIRP Irp) {
  if (!CheckExtension(pdx, "GenericDispatchPower")) {
    PoStartNextPowerIrp(Irp);
    return CompleteRequest(Irp, STATUS_INVALID_PARAMETER);
  }
  NTSTATUS status = IoAcquireRemoveLock(pdx->removeLock, Irp);
  if (!NT_SUCCESS(status)) {
    PoStartNextPowerIrp(Irp);
    return CompleteRequest(Irp, status);
  }
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER) {
    if (stack->Parameters.Power.Type == SystemPowerState) return SetSystemPower(pdx, Irp);
    return SetDevicePower(pdx, Irp, stack->Parameters.Power.State.DeviceState);
  }
  PoStartNextPowerIrp(Irp);
  IoSkipCurrentIrpStackLocation(Irp);
  status = PoCallDriver(pdx->ldo, Irp);
  IoReleaseRemoveLock(pdx->removeLock, Irp);
  return status;
}

NTSTATUS NTAPI GenericAcquireRemoveLock(PGENERIC_REMOVE_LOCK RemoveLock, PVOID Tag) {
  return IoAcquireRemoveLock(RemoveLock, Tag);
}

VOID NTAPI GenericReleaseRemoveLock(PGENERIC_REMOVE_LOCK RemoveLock, PVOID Tag) {
  IoReleaseRemoveLock(RemoveLock, Tag);
}

NTSTATUS NTAPI GenericSaveRestoreComplete(PVOID Context) {
  auto* pdx = static_cast<PGENERIC_EXTENSION>(Context);
  Extensions& r = Registry();
  bool known = false;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    known = std::find(r.live.begin(), r.live.end(), pdx) != r.live.end();
  }
  PIRP irp = nullptr;
  bool saving = false;
  {
    std::lock_guard<std::mutex> guard(PhaseLock());
    if (known && pdx->phase == Phase::InCallback) {
      pdx->phase = Phase::DoneInCallback;
      return STATUS_SUCCESS;
    }
    if (known && pdx->phase == Phase::Waiting) {
      pdx->phase = Phase::Idle;
      irp = pdx->powerIrp;
      saving = pdx->saving;
    }
  }
  if (irp == nullptr) {
    platform::VerifierFail("GenericSaveRestoreComplete with a context that has no save or restore waiting");
    return STATUS_INVALID_PARAMETER;
  }
  if (saving) {
    PowerDown(pdx, irp, pdx->powerTo);
  } else {
    CompletePowerUp(pdx, irp);
  }
  return STATUS_SUCCESS;
}
}
