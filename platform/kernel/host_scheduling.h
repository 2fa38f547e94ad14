// How priorities set through the system calls reach Linux: a program's threads get the nice value
// that its process's priority class and each thread's own priority stand for. Linux may refuse
// (raising a priority needs a privilege the computer may not have); the kernel keeps the values
// all the same, so a refusal is no error. The computer's own process is never reniced: the kernel
// and the test run there.
#pragma once

#include <sys/types.h>

#include "kernel_types.h"
#include "user_process.h"

namespace platform::kernel {

// The nice value of a thread with `threadPriority` (THREAD_PRIORITY_*: -2 to 2, -15 idle, 15
// time-critical) in a process of `priorityClass` (PROCESS_PRIORITY_CLASS_*).
int NiceOf(UCHAR priorityClass, LONG threadPriority);

// Applies the process's class (user_process_control.h) to each of its threads, with the priority
// each was given.
void ApplyProcessPriority(PEPROCESS process);
// Records the priority of the thread with Linux id `tid` (a program's) and applies it with its
// process's class; the record goes when the process ends.
void ApplyThreadPriority(pid_t tid, LONG threadPriority);

}  // namespace platform::kernel
