#include "sync_syscalls.h"

#include <functional>

#include "dispatcher_control.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"
#include "syscall.h"
#include "kernel_mutex_control.h"
#include "kernel_semaphore.h"
#include "system_thread_control.h"
#include "user_process.h"

using namespace platform::kernel;

namespace {

std::u16string_view NameIn(POBJECT_ATTRIBUTES attributes) {
  return attributes == nullptr ? std::u16string_view() : ViewOf(attributes->ObjectName);
}

// The object behind a user handle, referenced, when it is of `type`.
NTSTATUS ReferenceOfType(HANDLE handle, POBJECT_TYPE type, PVOID* object) {
  NTSTATUS status = ReferenceHandle(handle, UserMode, object, nullptr);
  if (!NT_SUCCESS(status)) return status;
  if (TypeOfObject(*object) != type) {
    ObfDereferenceObject(*object);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  return STATUS_SUCCESS;
}

bool IsWaitable(POBJECT_TYPE type) {
  return type == *ExEventObjectType || type == *PsThreadType || type == *ExSemaphoreObjectType ||
         type == MutantObjectType() || type == *PsProcessType;
}

// The event operation `change` on the event behind `handle`; it returns the previous state.
NTSTATUS ChangeEvent(HANDLE handle, PLONG previous, LONG (*change)(PRKEVENT)) {
  PVOID event = nullptr;
  NTSTATUS status = ReferenceOfType(handle, *ExEventObjectType, &event);
  if (!NT_SUCCESS(status)) return status;
  LONG before = change(static_cast<PRKEVENT>(event));
  if (previous != nullptr) *previous = before;
  ObfDereferenceObject(event);
  return STATUS_SUCCESS;
}

LONG SetEventReturningPrevious(PRKEVENT event) { return KeSetEvent(event, IO_NO_INCREMENT, FALSE); }

void DeleteMutant(PVOID body) { ForgetUserMutant(static_cast<PRKMUTANT>(body)); }

// The mutants' type, with the work a mutant does when it goes: it leaves its owner's list.
POBJECT_TYPE UserMutantType() {
  static POBJECT_TYPE type = [] {
    SetObjectTypeProcedures(MutantObjectType(), DeleteMutant, nullptr);
    return MutantObjectType();
  }();
  return type;
}

}  // namespace

namespace platform::kernel {

NTSTATUS CreateOrOpenObject(POBJECT_TYPE type, size_t bodySize, const std::function<void(PVOID)>& initialize,
                            ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, KPROCESSOR_MODE mode, PHANDLE handle) {
  if (handle == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string_view name = NameIn(attributes);
  if (!name.empty()) {
    PVOID existing = nullptr;
    std::u16string rest;
    if (NT_SUCCESS(LookupObject(name, false, &existing, &rest))) {
      bool sameType = rest.empty() && TypeOfObject(existing) == type;
      if (!sameType || (attributes->Attributes & OBJ_OPENIF) == 0) {
        ObfDereferenceObject(existing);
        return sameType || !rest.empty() ? STATUS_OBJECT_NAME_COLLISION : STATUS_OBJECT_TYPE_MISMATCH;
      }
      NTSTATUS status = InsertHandle(existing, access, mode, handle);
      return NT_SUCCESS(status) ? STATUS_OBJECT_NAME_EXISTS : status;
    }
  }
  PVOID body = CreateObject(type, bodySize);
  initialize(body);
  if (!name.empty()) {
    NTSTATUS status = InsertObjectName(body, name, false);
    if (!NT_SUCCESS(status)) {
      ObfDereferenceObject(body);
      return status;
    }
  }
  return InsertHandle(body, access, mode, handle);
}

NTSTATUS OpenObjectByName(POBJECT_TYPE type, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PHANDLE handle) {
  if (handle == nullptr) return STATUS_INVALID_PARAMETER;
  std::u16string_view name = NameIn(attributes);
  if (name.empty()) return STATUS_OBJECT_NAME_INVALID;
  PVOID object = nullptr;
  std::u16string rest;
  NTSTATUS status = LookupObject(name, false, &object, &rest);
  if (!NT_SUCCESS(status)) return status;
  if (!rest.empty() || TypeOfObject(object) != type) {
    ObfDereferenceObject(object);
    return rest.empty() ? STATUS_OBJECT_TYPE_MISMATCH : STATUS_OBJECT_NAME_NOT_FOUND;
  }
  return InsertHandle(object, access, UserMode, handle);
}

NTSTATUS InsertUserThreadHandle(PETHREAD thread, ACCESS_MASK access, PHANDLE handle) {
  auto reference = [](PVOID t) { ReferenceThreadObject(static_cast<PETHREAD>(t)); };
  auto dereference = [](PVOID t) { DereferenceThreadObject(static_cast<PETHREAD>(t)); };
  WrapForeignObject(thread, *PsThreadType, reference, dereference);
  DereferenceThreadObject(thread);  // the object manager's reference now keeps it
  return InsertHandle(thread, access, UserMode, handle);
}

}  // namespace platform::kernel

extern "C" {

NTSTATUS NTAPI NtCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                             EVENT_TYPE EventType, BOOLEAN InitialState) {
  auto initialize = [=](PVOID body) { KeInitializeEvent(static_cast<PKEVENT>(body), EventType, InitialState); };
  return CreateOrOpenObject(*ExEventObjectType, sizeof(KEVENT), initialize, DesiredAccess, ObjectAttributes, UserMode,
                            EventHandle);
}

NTSTATUS NTAPI NtOpenEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes) {
  return OpenObjectByName(*ExEventObjectType, DesiredAccess, ObjectAttributes, EventHandle);
}

NTSTATUS NTAPI NtSetEvent(HANDLE EventHandle, PLONG PreviousState) {
  return ChangeEvent(EventHandle, PreviousState, SetEventReturningPrevious);
}

NTSTATUS NTAPI NtResetEvent(HANDLE EventHandle, PLONG PreviousState) {
  return ChangeEvent(EventHandle, PreviousState, [](PRKEVENT event) { return KeResetEvent(event); });
}

NTSTATUS NTAPI NtCreateMutant(PHANDLE MutantHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                              BOOLEAN InitialOwner) {
  auto initialize = [](PVOID body) { InitializeUserMutant(static_cast<PRKMUTANT>(body)); };
  NTSTATUS status =
      CreateOrOpenObject(UserMutantType(), sizeof(KMUTEX), initialize, DesiredAccess, ObjectAttributes, UserMode,
                         MutantHandle);
  // A new mutex created with an initial owner is owned by the caller; an opened one is not taken.
  if (status == STATUS_SUCCESS && InitialOwner) NtWaitForMultipleObjects(1, MutantHandle, WaitAny, FALSE, nullptr);
  return status;
}

NTSTATUS NTAPI NtOpenMutant(PHANDLE MutantHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes) {
  return OpenObjectByName(MutantObjectType(), DesiredAccess, ObjectAttributes, MutantHandle);
}

NTSTATUS NTAPI NtReleaseMutant(HANDLE MutantHandle, PLONG PreviousCount) {
  PVOID object = nullptr;
  NTSTATUS status = ReferenceOfType(MutantHandle, MutantObjectType(), &object);
  if (!NT_SUCCESS(status)) return status;
  auto* mutex = static_cast<PRKMUTEX>(object);
  bool owned;
  {
    auto lock = LockDispatcher();
    owned = mutex->OwnerThread == KeGetCurrentThread() && mutex->Header.SignalState <= 0;
  }
  if (!owned) {
    ObfDereferenceObject(object);
    return STATUS_MUTANT_NOT_OWNED;
  }
  LONG previous = KeReleaseMutex(mutex, FALSE);
  if (PreviousCount != nullptr) *PreviousCount = previous;
  ObfDereferenceObject(object);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtCreateSemaphore(PHANDLE SemaphoreHandle, ACCESS_MASK DesiredAccess,
                                 POBJECT_ATTRIBUTES ObjectAttributes, LONG InitialCount, LONG MaximumCount) {
  if (MaximumCount <= 0 || InitialCount < 0 || InitialCount > MaximumCount) return STATUS_INVALID_PARAMETER;
  auto initialize = [=](PVOID body) { KeInitializeSemaphore(static_cast<PRKSEMAPHORE>(body), InitialCount, MaximumCount); };
  return CreateOrOpenObject(*ExSemaphoreObjectType, sizeof(KSEMAPHORE), initialize, DesiredAccess, ObjectAttributes,
                            UserMode, SemaphoreHandle);
}

NTSTATUS NTAPI NtOpenSemaphore(PHANDLE SemaphoreHandle, ACCESS_MASK DesiredAccess,
                               POBJECT_ATTRIBUTES ObjectAttributes) {
  return OpenObjectByName(*ExSemaphoreObjectType, DesiredAccess, ObjectAttributes, SemaphoreHandle);
}

NTSTATUS NTAPI NtReleaseSemaphore(HANDLE SemaphoreHandle, LONG ReleaseCount, PLONG PreviousCount) {
  PVOID object = nullptr;
  NTSTATUS status = ReferenceOfType(SemaphoreHandle, *ExSemaphoreObjectType, &object);
  if (!NT_SUCCESS(status)) return status;
  LONG previous = 0;
  bool released = ReleaseCount > 0 && TryReleaseSemaphore(static_cast<PRKSEMAPHORE>(object), ReleaseCount, &previous);
  ObfDereferenceObject(object);
  if (ReleaseCount <= 0) return STATUS_INVALID_PARAMETER;
  if (!released) return STATUS_SEMAPHORE_LIMIT_EXCEEDED;
  if (PreviousCount != nullptr) *PreviousCount = previous;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtWaitForMultipleObjects(ULONG Count, PHANDLE Handles, WAIT_TYPE WaitType, BOOLEAN Alertable,
                                        PLARGE_INTEGER Timeout) {
  if (Count == 0 || Count > MAXIMUM_WAIT_OBJECTS || Handles == nullptr) return STATUS_INVALID_PARAMETER;
  PVOID objects[MAXIMUM_WAIT_OBJECTS];
  ULONG referenced = 0;
  NTSTATUS status = STATUS_SUCCESS;
  for (; referenced < Count; ++referenced) {
    if (Handles[referenced] == NtCurrentThread()) {
      status = STATUS_INVALID_HANDLE;
      break;
    }
    status = ReferenceHandle(Handles[referenced], UserMode, &objects[referenced], nullptr);
    if (!NT_SUCCESS(status)) break;
    if (!IsWaitable(TypeOfObject(objects[referenced]))) {
      ObfDereferenceObject(objects[referenced]);
      status = STATUS_OBJECT_TYPE_MISMATCH;
      break;
    }
  }
  if (NT_SUCCESS(status)) {
    UserWaitScope userWait;
    KWAIT_BLOCK blocks[MAXIMUM_WAIT_OBJECTS];
    status = KeWaitForMultipleObjects(Count, objects, WaitType, UserRequest, UserMode, Alertable, Timeout, blocks);
  }
  for (ULONG i = 0; i < referenced; ++i) ObfDereferenceObject(objects[i]);
  return status;
}

NTSTATUS NTAPI NtCreateThreadEx(PHANDLE ThreadHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES,
                                HANDLE ProcessHandle, PVOID StartRoutine, PVOID Argument, ULONG CreateFlags, SIZE_T,
                                SIZE_T, SIZE_T, PPS_ATTRIBUTE_LIST AttributeList) {
  bool currentProcess = ProcessHandle == nullptr || ProcessHandle == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
  if (ThreadHandle == nullptr || StartRoutine == nullptr || !currentProcess || CreateFlags != 0 ||
      !ThreadAttributesValid(AttributeList))
    return STATUS_INVALID_PARAMETER;
  PETHREAD thread = nullptr;
  HANDLE threadId = nullptr;
  NTSTATUS status =
      StartUserThread(reinterpret_cast<UserThreadStart>(StartRoutine), Argument, &thread, &threadId);
  if (!NT_SUCCESS(status)) return status;
  status = InsertUserThreadHandle(thread, DesiredAccess, ThreadHandle);
  if (NT_SUCCESS(status)) GiveThreadAttributes(AttributeList, CLIENT_ID{PsGetCurrentProcessId(), threadId});
  return status;
}

NTSTATUS NTAPI NtQueryInformationThread(HANDLE ThreadHandle, THREADINFOCLASS ThreadInformationClass,
                                        PVOID ThreadInformation, ULONG ThreadInformationLength, PULONG ReturnLength) {
  if (ThreadInformationClass != ThreadBasicInformation) return STATUS_INVALID_INFO_CLASS;
  if (ThreadInformationLength < sizeof(THREAD_BASIC_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
  PKTHREAD thread = nullptr;
  PVOID object = nullptr;
  if (ThreadHandle == NtCurrentThread()) {
    thread = KeGetCurrentThread();
  } else {
    NTSTATUS status = ReferenceOfType(ThreadHandle, *PsThreadType, &object);
    if (!NT_SUCCESS(status)) return status;
    thread = reinterpret_cast<PKTHREAD>(object);  // the Tcb is the start of a thread object
  }
  auto* info = static_cast<PTHREAD_BASIC_INFORMATION>(ThreadInformation);
  *info = THREAD_BASIC_INFORMATION{};
  NTSTATUS exitStatus = STATUS_SUCCESS;
  info->ExitStatus = ThreadHasEnded(thread, &exitStatus) ? exitStatus : STATUS_PENDING;
  info->ClientId.UniqueThread = ThreadIdOf(thread);
  info->Priority = ThreadPriority(thread);
  info->BasePriority = ThreadBasePriorityOf(thread);
  if (object != nullptr) ObfDereferenceObject(object);
  if (ReturnLength != nullptr) *ReturnLength = sizeof(THREAD_BASIC_INFORMATION);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtTerminateThread(HANDLE ThreadHandle, NTSTATUS ExitStatus) {
  if (ThreadHandle != NtCurrentThread()) return STATUS_ACCESS_DENIED;
  ExitUserThread(ExitStatus);
  return STATUS_INVALID_PARAMETER;  // reached only when the calling thread is not a user thread
}

}  // extern "C"
