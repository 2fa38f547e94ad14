// Waiting for kernel objects and the thread's own messages at once.
//
// MsgWaitForMultipleObjectsEx waits for any of `count` handles (events, mutexes, semaphores,
// threads, change notifications) or for the calling thread's queue to hold something of
// `wakeMask` (QS_ bits): it returns WAIT_OBJECT_0 + i for the handle that ended the wait,
// WAIT_ABANDONED_0 + i for an abandoned mutex, WAIT_OBJECT_0 + count for the queue, WAIT_TIMEOUT,
// or WAIT_FAILED with the last error. The queue counts whenever it holds something of the kinds
// asked, whether or not the thread has looked at it before (as with MWMO_INPUTAVAILABLE); a timer
// counts once it is due. Nothing is served inside the wait: a thread woken for QS_SENDMESSAGE
// serves the messages sent to it with PeekMessageW, PM_QS_SENDMESSAGE serving them and retrieving
// nothing else. A thread in this wait is not hung for SMTO_ABORTIFHUNG.
//
// Not provided (verifier failures): MWMO_WAITALL and MWMO_ALERTABLE, fWaitAll TRUE.
#pragma once

#include "user32_types.h"

extern "C" {
DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags);
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
}
