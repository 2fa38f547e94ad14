#include "named_kernel_event.h"

#include "../base/access_mask.h"

#include "irql_control.h"
#include "kernel_handles_control.h"
#include "sync_syscalls.h"

using namespace platform::kernel;

namespace {

NTSTATUS CreateEvent(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, EVENT_TYPE type, BOOLEAN state) {
  auto initialize = [=](PVOID body) { KeInitializeEvent(static_cast<PKEVENT>(body), type, state); };
  return CreateOrOpenObject(*ExEventObjectType, sizeof(KEVENT), initialize, access, attributes, KernelMode, handle);
}

PKEVENT CreateOrOpenNamed(PUNICODE_STRING name, PHANDLE handle, EVENT_TYPE type) {
  if (IrqlAbove(PASSIVE_LEVEL, "creating a named event")) return nullptr;
  if (name == nullptr || handle == nullptr || name->Length == 0) return nullptr;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, name, OBJ_OPENIF | OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE opened = nullptr;
  if (!NT_SUCCESS(CreateEvent(&opened, EVENT_ALL_ACCESS, &attributes, type, TRUE))) return nullptr;
  PVOID event = nullptr;
  if (!NT_SUCCESS(ReferenceHandle(opened, KernelMode, &event, nullptr))) return nullptr;
  ObfDereferenceObject(event);  // the handle keeps the event
  *handle = opened;
  return static_cast<PKEVENT>(event);
}

}  // namespace

extern "C" {

PKEVENT NTAPI IoCreateSynchronizationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle) {
  return CreateOrOpenNamed(EventName, EventHandle, SynchronizationEvent);
}

PKEVENT NTAPI IoCreateNotificationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle) {
  return CreateOrOpenNamed(EventName, EventHandle, NotificationEvent);
}

NTSTATUS NTAPI ZwCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                             EVENT_TYPE EventType, BOOLEAN InitialState) {
  return CreateEvent(EventHandle, DesiredAccess, ObjectAttributes, EventType, InitialState);
}

}  // extern "C"
