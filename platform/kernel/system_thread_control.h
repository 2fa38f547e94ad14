// The platform's own controls beside the Windows interface of system_thread.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include "system_thread.h"

namespace platform::kernel {

struct UserWaitControl;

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
// The thread's priority relative to its process's class (THREAD_PRIORITY_*), as user mode set it.
LONG ThreadBasePriorityOf(PKTHREAD thread);
void SetThreadBasePriority(PKTHREAD thread, LONG basePriority);

// User-mode threads (CreateThread): the start routine's return value becomes the thread's exit
// status. `thread` comes back with a reference for the caller.
using UserThreadStart = DWORD(WINAPI*)(PVOID argument);
NTSTATUS StartUserThread(UserThreadStart start, PVOID argument, PETHREAD* thread, HANDLE* threadId);
// The same for a kernel thread that serves a program's thread: it carries `threadId` from the
// start, and the call returns without waiting for it to run.
NTSTATUS StartUserThreadFor(HANDLE threadId, UserThreadStart start, PVOID argument, PETHREAD* thread);
// Ends the calling user-mode thread with `exitStatus` (ExitThread); it does not return.
void ExitUserThread(NTSTATUS exitStatus);
// Whether the thread has ended, and the exit status it has (or will report).
bool ThreadHasEnded(PKTHREAD thread, NTSTATUS* exitStatus);
HANDLE ThreadIdOf(PKTHREAD thread);
// Gives a thread the id of the program thread it serves (from the time it has started).
void SetThreadIdOf(PKTHREAD thread, HANDLE threadId);

// What the dispatcher keeps in the thread object (dispatcher_control.h), and the list of the
// user-mode mutexes the thread owns (kernel_mutex_control.h); both under the dispatcher lock.
UserWaitControl& UserWaitControlOf(PKTHREAD thread);
LIST_ENTRY& OwnedMutantsOf(PKTHREAD thread);

}  // namespace platform::kernel
