#include "platform/classdrv/wdmgeneric/tests/generic_client_driver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/kernel/driver_object_control.h"

namespace generic_client {
namespace {

struct OwnPart {
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT pdo;
  GENERIC_REMOVE_LOCK removeLock;
  PGENERIC_EXTENSION generic;
};

struct State {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> log;
  Behaviour behaviour;
  PDRIVER_OBJECT driver = nullptr;
  OwnPart* device = nullptr;
  PVOID waitingContext = nullptr;
};

State& S() {
  static State state;
  return state;
}

void Log(const std::string& entry) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().log.push_back(entry);
  S().changed.notify_all();
}

Behaviour Current() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().behaviour;
}

OwnPart* Own(PDEVICE_OBJECT fdo) { return static_cast<OwnPart*>(fdo->DeviceExtension); }

ULONG PartialCount(PCM_PARTIAL_RESOURCE_LIST list) { return list == nullptr ? 0 : list->Count; }

NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT, PCM_PARTIAL_RESOURCE_LIST raw, PCM_PARTIAL_RESOURCE_LIST translated) {
  Log("StartDevice " + std::to_string(PartialCount(raw)) + " " + std::to_string(PartialCount(translated)));
  return Current().start;
}

BOOLEAN NTAPI StopDevice(PDEVICE_OBJECT, BOOLEAN touchable) {
  Log(touchable ? "StopDevice touchable" : "StopDevice gone");
  return TRUE;
}

NTSTATUS NTAPI RemoveDevice(PDEVICE_OBJECT fdo) {
  Log("RemoveDevice");
  OwnPart* own = Own(fdo);
  {
    std::lock_guard<std::mutex> guard(S().lock);
    S().device = nullptr;
  }
  IoDetachDevice(own->lower);
  IoDeleteDevice(fdo);
  return STATUS_SUCCESS;
}

BOOLEAN NTAPI QueryRemove(PDEVICE_OBJECT) {
  Log("QueryRemove");
  return Current().allowRemoval ? TRUE : FALSE;
}

const char* DeviceStateName(DEVICE_POWER_STATE state) {
  static const char* names[] = {"D?", "D0", "D1", "D2", "D3"};
  return state >= PowerDeviceD0 && state <= PowerDeviceD3 ? names[state] : names[0];
}

NTSTATUS SaveOrRestore(const char* what, DEVICE_POWER_STATE from, DEVICE_POWER_STATE to, PVOID context) {
  Log(std::string(what) + " " + DeviceStateName(from) + "->" + DeviceStateName(to));
  if (!Current().finishSaveLater) return GenericSaveRestoreComplete(context);
  std::lock_guard<std::mutex> guard(S().lock);
  S().waitingContext = context;
  S().changed.notify_all();
  return STATUS_PENDING;
}

NTSTATUS NTAPI SaveDeviceContext(PDEVICE_OBJECT, DEVICE_POWER_STATE from, DEVICE_POWER_STATE to, PVOID context) {
  return SaveOrRestore("Save", from, to, context);
}

NTSTATUS NTAPI RestoreDeviceContext(PDEVICE_OBJECT, DEVICE_POWER_STATE from, DEVICE_POWER_STATE to, PVOID context) {
  return SaveOrRestore("Restore", from, to, context);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT fdo = nullptr;
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(OwnPart) + GetSizeofGenericExtension(), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  OwnPart* own = Own(fdo);
  own->self = fdo;
  own->pdo = pdo;
  own->generic = reinterpret_cast<PGENERIC_EXTENSION>(own + 1);
  own->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
  fdo->Flags |= DO_POWER_PAGABLE;
  GENERIC_INIT_STRUCT init{};
  init.Size = sizeof(init);
  init.DeviceObject = fdo;
  init.Pdo = pdo;
  init.Ldo = own->lower;
  init.RemoveLock = &own->removeLock;
  init.StartDevice = StartDevice;
  init.StopDevice = StopDevice;
  init.RemoveDevice = RemoveDevice;
  RtlInitUnicodeString(&init.DebugName, u"TDGENCLIENT");
  init.QueryRemove = QueryRemove;
  init.SaveDeviceContext = SaveDeviceContext;
  init.RestoreDeviceContext = RestoreDeviceContext;
  status = InitializeGenericExtension(own->generic, &init);
  if (!NT_SUCCESS(status)) {
    IoDetachDevice(own->lower);
    IoDeleteDevice(fdo);
    return status;
  }
  {
    std::lock_guard<std::mutex> guard(S().lock);
    S().device = own;
  }
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp) { return GenericDispatchPnp(Own(fdo)->generic, irp); }
NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT fdo, PIRP irp) { return GenericDispatchPower(Own(fdo)->generic, irp); }

VOID NTAPI DriverUnload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = DriverUnload;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  return STATUS_SUCCESS;
}

}  // namespace

Behaviour& Behave() { return S().behaviour; }

void Load() {
  {
    std::lock_guard<std::mutex> guard(S().lock);
    S().behaviour = Behaviour{};
    S().log.clear();
    S().waitingContext = nullptr;
  }
  platform::kernel::LoadDriver(kService, DriverEntry,
                               u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdgenclient", &S().driver);
}

void Unload() {
  if (S().driver != nullptr) platform::kernel::UnloadDriver(S().driver);
  S().driver = nullptr;
}

std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> guard(S().lock);
  return std::exchange(S().log, {});
}

bool WaitForEntry(const std::string& entry) {
  std::unique_lock<std::mutex> guard(S().lock);
  return S().changed.wait_for(guard, std::chrono::seconds(20), [&] {
    return std::find(S().log.begin(), S().log.end(), entry) != S().log.end();
  });
}

PGENERIC_REMOVE_LOCK RemoveLock() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().device == nullptr ? nullptr : &S().device->removeLock;
}

PGENERIC_EXTENSION GenericPart() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().device == nullptr ? nullptr : S().device->generic;
}

PVOID TakeWaitingContext() {
  std::unique_lock<std::mutex> guard(S().lock);
  S().changed.wait_for(guard, std::chrono::seconds(20), [] { return S().waitingContext != nullptr; });
  return std::exchange(S().waitingContext, nullptr);
}

}  // namespace generic_client
