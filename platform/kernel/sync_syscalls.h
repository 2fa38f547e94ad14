// System calls for the synchronisation objects and threads of user mode: events, mutexes
// (mutants), semaphores, waits on any of them and on threads, and user-mode threads. Named objects
// live in the object namespace (user mode's names go under \BaseNamedObjects), so a driver's named
// event and a program's event of the same name are one object. Handles are the calling process's.
#pragma once

#include <functional>

#include "kernel_event.h"
#include "object_manager.h"
#include "system_thread.h"

constexpr NTSTATUS STATUS_MUTANT_NOT_OWNED = static_cast<NTSTATUS>(0xC0000046u);
constexpr NTSTATUS STATUS_SEMAPHORE_LIMIT_EXCEEDED = static_cast<NTSTATUS>(0xC0000047u);

// The pseudo-handle of the calling thread.
#define NtCurrentThread() (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)))

typedef enum _THREADINFOCLASS { ThreadBasicInformation = 0, ThreadBasePriority = 3 } THREADINFOCLASS;

typedef ULONG_PTR KAFFINITY;

typedef struct _THREAD_BASIC_INFORMATION {
  NTSTATUS ExitStatus;  // STATUS_PENDING while the thread runs
  PVOID TebBaseAddress;
  CLIENT_ID ClientId;
  KAFFINITY AffinityMask;
  KPRIORITY Priority;
  LONG BasePriority;  // relative to the process's class: THREAD_PRIORITY_*
} THREAD_BASIC_INFORMATION, *PTHREAD_BASIC_INFORMATION;

#ifdef _WIN64
static_assert(sizeof(THREAD_BASIC_INFORMATION) == 48 && offsetof(THREAD_BASIC_INFORMATION, ClientId) == 16);
#endif

namespace platform::kernel {

// Creates an object of `type` (its body set up by `initialize`) with a handle for `mode`'s table,
// named when the attributes carry a name; with OBJ_OPENIF an existing object of that name and
// type is opened instead (STATUS_OBJECT_NAME_EXISTS). A name held by another type is
// STATUS_OBJECT_TYPE_MISMATCH; without OBJ_OPENIF a taken name is STATUS_OBJECT_NAME_COLLISION.
NTSTATUS CreateOrOpenObject(POBJECT_TYPE type, size_t bodySize, const std::function<void(PVOID)>& initialize,
                            ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, KPROCESSOR_MODE mode, PHANDLE handle);

// Opens the object of `type` named by the attributes with a user handle: a name held by another
// type is STATUS_OBJECT_TYPE_MISMATCH, a name nothing holds STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS OpenObjectByName(POBJECT_TYPE type, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PHANDLE handle);

// Makes `thread` (a user-mode thread just started, whose reference the call takes over) an object
// of the namespace and gives it a handle in the calling process's table. Once per thread.
NTSTATUS InsertUserThreadHandle(PETHREAD thread, ACCESS_MASK access, PHANDLE handle);

}  // namespace platform::kernel

extern "C" {
// Every create call opens an existing object of the same name and type when OBJ_OPENIF is given,
// returning STATUS_OBJECT_NAME_EXISTS; a name held by another type is STATUS_OBJECT_TYPE_MISMATCH.
NTSTATUS NTAPI NtOpenEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
NTSTATUS NTAPI NtSetEvent(HANDLE EventHandle, PLONG PreviousState);
NTSTATUS NTAPI NtResetEvent(HANDLE EventHandle, PLONG PreviousState);

NTSTATUS NTAPI NtCreateMutant(PHANDLE MutantHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                              BOOLEAN InitialOwner);
NTSTATUS NTAPI NtOpenMutant(PHANDLE MutantHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
// STATUS_MUTANT_NOT_OWNED when the calling thread does not own it. A mutant whose owner ends
// without releasing it is abandoned (kernel_mutex_control.h): the wait that takes it next returns
// STATUS_ABANDONED_WAIT_0 + its index.
NTSTATUS NTAPI NtReleaseMutant(HANDLE MutantHandle, PLONG PreviousCount);

NTSTATUS NTAPI NtCreateSemaphore(PHANDLE SemaphoreHandle, ACCESS_MASK DesiredAccess,
                                 POBJECT_ATTRIBUTES ObjectAttributes, LONG InitialCount, LONG MaximumCount);
NTSTATUS NTAPI NtOpenSemaphore(PHANDLE SemaphoreHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
// STATUS_SEMAPHORE_LIMIT_EXCEEDED, with nothing changed, when the count would pass the maximum.
NTSTATUS NTAPI NtReleaseSemaphore(HANDLE SemaphoreHandle, LONG ReleaseCount, PLONG PreviousCount);

// Waits on events, mutexes, semaphores and threads (and NtCurrentThread() is refused: a thread
// never ends while it waits for itself). STATUS_THREAD_IS_TERMINATING, taking nothing, once the
// calling thread's user-mode waits are aborted (dispatcher_control.h).
NTSTATUS NTAPI NtWaitForMultipleObjects(ULONG Count, PHANDLE Handles, WAIT_TYPE WaitType, BOOLEAN Alertable,
                                        PLARGE_INTEGER Timeout);

// NtCreateThreadEx's attribute list (optional). The one attribute taken is PS_ATTRIBUTE_CLIENT_ID:
// ValuePtr gets the new thread's CLIENT_ID, so that its creator knows the thread's id without
// asking again.
constexpr ULONG_PTR PS_ATTRIBUTE_CLIENT_ID = 0x10003;
typedef struct _PS_ATTRIBUTE {
  ULONG_PTR Attribute;
  SIZE_T Size;
  union {
    ULONG_PTR Value;
    PVOID ValuePtr;
  };
  PSIZE_T ReturnLength;
} PS_ATTRIBUTE, *PPS_ATTRIBUTE;
typedef struct _PS_ATTRIBUTE_LIST {
  SIZE_T TotalLength;  // of the whole list
  PS_ATTRIBUTE Attributes[1];
} PS_ATTRIBUTE_LIST, *PPS_ATTRIBUTE_LIST;

// Whether `list` (null for none) holds only attributes NtCreateThreadEx takes, each well formed.
inline bool ThreadAttributesValid(const PS_ATTRIBUTE_LIST* list) {
  if (list == nullptr) return true;
  if (list->TotalLength < sizeof(SIZE_T) || (list->TotalLength - sizeof(SIZE_T)) % sizeof(PS_ATTRIBUTE) != 0)
    return false;
  const SIZE_T count = (list->TotalLength - sizeof(SIZE_T)) / sizeof(PS_ATTRIBUTE);
  for (SIZE_T i = 0; i < count; ++i) {
    const PS_ATTRIBUTE& attribute = list->Attributes[i];
    if (attribute.Attribute != PS_ATTRIBUTE_CLIENT_ID || attribute.Size != sizeof(CLIENT_ID) ||
        attribute.ValuePtr == nullptr)
      return false;
  }
  return true;
}

// Hands the new thread's `id` to each CLIENT_ID attribute of a valid `list`.
inline void GiveThreadAttributes(PS_ATTRIBUTE_LIST* list, const CLIENT_ID& id) {
  if (list == nullptr) return;
  const SIZE_T count = (list->TotalLength - sizeof(SIZE_T)) / sizeof(PS_ATTRIBUTE);
  for (SIZE_T i = 0; i < count; ++i) {
    *static_cast<CLIENT_ID*>(list->Attributes[i].ValuePtr) = id;
    if (list->Attributes[i].ReturnLength != nullptr) *list->Attributes[i].ReturnLength = sizeof(CLIENT_ID);
  }
}

// Starts a user-mode thread running StartRoutine (DWORD (*)(PVOID)) with Argument. Only the
// creation arguments listed are used; ProcessHandle must be the current process (null or -1).
NTSTATUS NTAPI NtCreateThreadEx(PHANDLE ThreadHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                                HANDLE ProcessHandle, PVOID StartRoutine, PVOID Argument, ULONG CreateFlags,
                                SIZE_T ZeroBits, SIZE_T StackSize, SIZE_T MaximumStackSize, PPS_ATTRIBUTE_LIST AttributeList);
NTSTATUS NTAPI NtQueryInformationThread(HANDLE ThreadHandle, THREADINFOCLASS ThreadInformationClass,
                                        PVOID ThreadInformation, ULONG ThreadInformationLength, PULONG ReturnLength);
// Ends the calling thread (ThreadHandle NtCurrentThread()); other threads cannot be terminated.
NTSTATUS NTAPI NtTerminateThread(HANDLE ThreadHandle, NTSTATUS ExitStatus);
}
