// The program side of the system-call boundary: each thread of a program process sends its system
// calls to the computer's kernel process over a connection of its own (see the kernel's
// syscall_wire.h): the kernel makes it in the call that starts the thread, or a thread that a
// library started on its own makes it at its first system call. The Nt* functions of a program
// process are built on this (syscall_stubs.cpp).
#pragma once

#include <cstdint>

#include "../../base/calling_conventions.h"
#include "../../kernel/syscall_wire.h"

namespace platform::ntdll {

// Makes the calling thread's connection (the program's main thread, before anything else runs).
// False when the kernel cannot be reached.
bool ConnectMainThread();

// Sends one request on the calling thread's connection (made now for a thread that has none yet)
// and waits for its reply. A kernel that has gone ends the process: nothing of the program can go
// on.
// `descriptor` (optional) gets the descriptor the reply brings (-1 when none; the caller closes
// it); without it one that comes is closed.
syscall_wire::Reply Exchange(const syscall_wire::Request& request, int* descriptor = nullptr);
// Exchange for a call whose success brings a memory file: `into` (optional) gets its descriptor
// only when the reply's status is success; otherwise one that comes is closed, and `into` is left
// as it was. The reply's status.
int32_t ExchangeForDescriptor(const syscall_wire::Request& request, int* into);

// Starts a thread of the program running `start(argument)`; its exit status is the routine's
// result. `handle` gets the handle of its object in the process's table, `threadId` (optional)
// its id. The kernel knows the thread by that id when this returns.
using ThreadStart = uint32_t(WINAPI*)(void* argument);
int32_t StartThread(ThreadStart start, void* argument, void** handle, uint64_t* threadId = nullptr);
// Ends the calling thread with `exitStatus` (it must be one StartThread started); does not return.
[[noreturn]] void ExitThisThread(int32_t exitStatus);

// Tells the kernel that the image has loaded (or not, with its status).
void ReportLoaded(int32_t status);

// Hands the kernel the sealed memory file `descriptor`, of which this process has mapped `length`
// bytes at `address` (syscall_wire::Number::ShareMemory); the kernel's status.
int32_t ShareMemoryWithKernel(int descriptor, uint64_t address, uint64_t length);

}  // namespace platform::ntdll
