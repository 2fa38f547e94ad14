// Threads: system threads that drivers create, and the thread objects of every thread that runs
// kernel code. A thread object is a dispatcher object, signalled when its thread has ended.
#pragma once

#include "platform/kernel/dispatcher.h"

typedef struct _KTHREAD* PKTHREAD;
typedef struct _KTHREAD* PRKTHREAD;
typedef struct _ETHREAD* PETHREAD;

struct _OBJECT_ATTRIBUTES;
typedef struct _OBJECT_ATTRIBUTES* POBJECT_ATTRIBUTES;

typedef struct _CLIENT_ID {
  HANDLE UniqueProcess;
  HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

static_assert(sizeof(CLIENT_ID) == 16);

typedef VOID KSTART_ROUTINE(PVOID StartContext);
typedef KSTART_ROUTINE* PKSTART_ROUTINE;

#define LOW_PRIORITY 0
#define LOW_REALTIME_PRIORITY 16
#define HIGH_PRIORITY 31
#define MAXIMUM_PRIORITY 32

#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFu)

extern "C" {
NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                              HANDLE ProcessHandle, PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine,
                              PVOID StartContext);
NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus);
PKTHREAD KeGetCurrentThread();
PETHREAD PsGetCurrentThread();
HANDLE PsGetCurrentThreadId();
KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority);
}

namespace platform::kernel {

// Thread objects are kept by reference count. The running thread holds one until it ends.
void ReferenceThreadObject(PETHREAD thread);
void DereferenceThreadObject(PETHREAD thread);

// The object manager gives a thread object its handle: it takes a reference of its own
// (ReferenceThreadObject), gives it back (DereferenceThreadObject) when the object goes, and
// fills `handle`. PsCreateSystemThread calls it for every thread it creates.
using ThreadHandleInserter = NTSTATUS (*)(PETHREAD thread, ACCESS_MASK desiredAccess, PHANDLE handle);
void SetThreadHandleInserter(ThreadHandleInserter inserter);

// The thread's priority as last set.
KPRIORITY ThreadPriority(PKTHREAD thread);

// User-mode threads (CreateThread): the start routine's return value becomes the thread's exit
// status. `thread` comes back with a reference for the caller.
using UserThreadStart = DWORD (*)(PVOID argument);
NTSTATUS StartUserThread(UserThreadStart start, PVOID argument, PETHREAD* thread, HANDLE* threadId);
// Ends the calling user-mode thread with `exitStatus` (ExitThread); it does not return.
void ExitUserThread(NTSTATUS exitStatus);
// Whether the thread has ended, and the exit status it has (or will report).
bool ThreadHasEnded(PKTHREAD thread, NTSTATUS* exitStatus);
HANDLE ThreadIdOf(PKTHREAD thread);

}  // namespace platform::kernel
