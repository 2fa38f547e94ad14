#include "driver_object_control.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../base/utf16_text.h"
#include "../base/verifier.h"
#include "device_object.h"
#include "dispatcher_control.h"
#include "irp_control.h"
#include "irql_control.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"
#include "pool_control.h"
#include "system_thread_control.h"

namespace platform::kernel {
namespace {

thread_local PDRIVER_OBJECT currentDriver = nullptr;

// What the I/O manager keeps beside a driver object.
struct DriverBody {
  DRIVER_OBJECT object;
  DRIVER_EXTENSION extension;
  std::u16string* driverName;
  std::u16string* serviceName;
};

// System threads started by a driver run that driver's code. Each entry holds a reference on the
// thread object; entries of threads that have ended are dropped when the next thread starts.
struct SystemThreadOwners {
  std::mutex lock;
  std::map<PETHREAD, PDRIVER_OBJECT> owners;
};

SystemThreadOwners& ThreadOwners() {
  static SystemThreadOwners* owners = new SystemThreadOwners();
  return *owners;
}

bool ThreadEnded(PETHREAD thread) {
  auto lock = LockDispatcher();
  return reinterpret_cast<DISPATCHER_HEADER*>(thread)->SignalState != 0;
}

void RecordThreadOwner(PETHREAD thread, PDRIVER_OBJECT driver) {
  SystemThreadOwners& t = ThreadOwners();
  std::lock_guard<std::mutex> guard(t.lock);
  for (auto it = t.owners.begin(); it != t.owners.end();) {
    if (ThreadEnded(it->first)) {
      DereferenceThreadObject(it->first);
      it = t.owners.erase(it);
    } else {
      ++it;
    }
  }
  if (driver == nullptr) return;
  ReferenceThreadObject(thread);
  t.owners[thread] = driver;
}

PDRIVER_OBJECT OwnerOfCurrentThread() {
  SystemThreadOwners& t = ThreadOwners();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.owners.empty()) return nullptr;
  auto it = t.owners.find(PsGetCurrentThread());
  return it == t.owners.end() ? nullptr : it->second;
}

void ForeignReference(PVOID thread) { ReferenceThreadObject(static_cast<PETHREAD>(thread)); }
void ForeignDereference(PVOID thread) { DereferenceThreadObject(static_cast<PETHREAD>(thread)); }

// PsCreateSystemThread's handles: the object manager wraps the thread object.
NTSTATUS InsertThreadHandle(PETHREAD thread, ACCESS_MASK desiredAccess, PHANDLE handle) {
  RecordThreadOwner(thread, CurrentDriver());
  WrapForeignObject(thread, *PsThreadType, ForeignReference, ForeignDereference);
  if (handle == nullptr) {
    ObfDereferenceObject(thread);
    return STATUS_SUCCESS;
  }
  return InsertHandle(thread, desiredAccess, KernelMode, handle);
}

const bool threadInserterSet = [] {
  SetThreadHandleInserter(InsertThreadHandle);
  return true;
}();

NTSTATUS NTAPI InvalidDeviceRequest(PDEVICE_OBJECT device, PIRP irp) {
  UNREFERENCED_PARAMETER(device);
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

void DeleteDriverBody(PVOID body) {
  auto* driver = static_cast<DriverBody*>(body);
  delete driver->driverName;
  delete driver->serviceName;
}

const bool driverTypeSet = [] {
  SetObjectTypeProcedures(*IoDriverObjectType, DeleteDriverBody, nullptr);
  return true;
}();

void SetCounted(UNICODE_STRING* s, std::u16string* text) {
  s->Buffer = text->data();
  s->Length = static_cast<USHORT>(text->size() * sizeof(WCHAR));
  s->MaximumLength = s->Length;
}

// After DriverEntry: devices it created are ready for requests.
void NTAPI FinishInitializing(PDRIVER_OBJECT driver) {
  for (PDEVICE_OBJECT device = driver->DeviceObject; device != nullptr; device = device->NextDevice)
    device->Flags &= ~DO_DEVICE_INITIALIZING;
}

struct LeakChecks {
  std::mutex lock;
  std::vector<ModuleLeakCheck> checks{Pool::ReportLeaksOfModule};
};

LeakChecks& ModuleLeakChecks() {
  static LeakChecks* checks = new LeakChecks();
  return *checks;
}

// The checks a driver must pass when it goes: everything it made is gone. Returns the number of
// failures reported.
size_t CheckNothingLeft(PDRIVER_OBJECT driver, const char* when) {
  std::string name = DriverNameOf(driver);
  size_t failures = 0;
  auto fail = [&](const std::string& message) {
    VerifierFail("driver " + name + " " + when + " with " + message);
    ++failures;
  };
  for (PDEVICE_OBJECT device = driver->DeviceObject; device != nullptr; device = device->NextDevice) {
    std::string deviceName;
    Utf16ToUtf8(NameOfObject(device), deviceName);
    fail("device object " + (deviceName.empty() ? std::string("(unnamed)") : deviceName) + " not deleted");
  }
  for (const std::string& irp : LiveIrpsOf(driver)) fail(irp + " allocated and not freed");
  for (const std::string& handle : OpenHandlesOf(driver)) fail("kernel handle " + handle + " not closed");
  if (driver->DriverInit != nullptr)
    failures += ReportModuleLeaks(reinterpret_cast<const void*>(driver->DriverInit), name);
  return failures;
}

}  // namespace

void AddModuleLeakCheck(ModuleLeakCheck check) {
  LeakChecks& c = ModuleLeakChecks();
  std::lock_guard<std::mutex> guard(c.lock);
  c.checks.push_back(check);
}

size_t ReportModuleLeaks(const void* addressInModule, const std::string& driverName) {
  std::vector<ModuleLeakCheck> checks;
  {
    LeakChecks& c = ModuleLeakChecks();
    std::lock_guard<std::mutex> guard(c.lock);
    checks = c.checks;
  }
  size_t failures = 0;
  for (ModuleLeakCheck check : checks) failures += check(addressInModule, driverName);
  return failures;
}

PDRIVER_OBJECT CurrentDriver() {
  if (currentDriver != nullptr) return currentDriver;
  return OwnerOfCurrentThread();
}

DriverScope::DriverScope(PDRIVER_OBJECT driver) : previous_(currentDriver) { currentDriver = driver; }
DriverScope::~DriverScope() { currentDriver = previous_; }

std::string DriverNameOf(const DRIVER_OBJECT* driver) {
  if (driver == nullptr) return "(none)";
  std::string name;
  Utf16ToUtf8(ViewOf(&driver->DriverExtension->ServiceKeyName), name);
  return name.empty() ? "(unnamed)" : name;
}

NTSTATUS LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE driverEntry, std::u16string_view registryPath,
                    PDRIVER_OBJECT* driver) {
  (void)threadInserterSet;
  (void)driverTypeSet;
  auto* body = static_cast<DriverBody*>(CreateObject(*IoDriverObjectType, sizeof(DriverBody)));
  PDRIVER_OBJECT object = &body->object;
  body->driverName = new std::u16string(u"\\Driver\\" + std::u16string(serviceName));
  body->serviceName = new std::u16string(serviceName);
  object->Type = IO_TYPE_DRIVER;
  object->Size = sizeof(DRIVER_OBJECT);
  object->DriverExtension = &body->extension;
  body->extension.DriverObject = object;
  SetCounted(&object->DriverName, body->driverName);
  SetCounted(&body->extension.ServiceKeyName, body->serviceName);
  object->DriverInit = driverEntry;
  for (auto& dispatch : object->MajorFunction) dispatch = InvalidDeviceRequest;
  NTSTATUS status = InsertObjectName(object, *body->driverName, false);
  if (!NT_SUCCESS(status)) {
    ObfDereferenceObject(object);
    return status;
  }

  std::u16string path(registryPath);
  UNICODE_STRING registry;
  SetCounted(&registry, &path);
  {
    DriverScope scope(object);
    std::string what = "DriverEntry of driver " + DriverNameOf(object);
    status = CallCheckingIrql(what.c_str(), [&] { return driverEntry(object, &registry); });
  }
  if (!NT_SUCCESS(status)) {
    CheckNothingLeft(object, "failed to load");
    ObfDereferenceObject(object);
    return status;
  }
  FinishInitializing(object);
  *driver = object;
  return STATUS_SUCCESS;
}

NTSTATUS UnloadDriver(PDRIVER_OBJECT driver, size_t* leaks) {
  if (driver->DriverUnload == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  if (IrqlAbove(PASSIVE_LEVEL, "unloading a driver")) return STATUS_INVALID_DEVICE_STATE;
  {
    DriverScope scope(driver);
    std::string what = "DriverUnload of driver " + DriverNameOf(driver);
    CallCheckingIrql(what.c_str(), [&] { driver->DriverUnload(driver); });
  }
  size_t failures = CheckNothingLeft(driver, "unloaded");
  if (leaks != nullptr) *leaks = failures;
  RemoveObjectName(driver);
  ObfDereferenceObject(driver);
  return STATUS_SUCCESS;
}

}  // namespace platform::kernel
