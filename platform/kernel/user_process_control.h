// The platform's own controls beside the Windows interface of user_process.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "user_process.h"

namespace platform::kernel {

struct HandleTable;

// The process whose handles, named objects and queues the calling thread's user-mode system calls
// use: the program process a kernel thread serves (ActForProcess), otherwise the computer's own.
PEPROCESS CurrentUserProcess();
PEPROCESS ComputerUserProcess();

// Makes the calling thread act for `process` from now on (null: the computer's own again).
void ActForProcess(PEPROCESS process);

// The record of a program process just started as Linux process `pid`, with a reference for the
// caller (ObfDereferenceObject). Its primary token is `token` (the process takes a reference of
// its own), which decides its session; without one, a token of the computer's user (elevated when
// the user is an administrator) in `sessionId`.
PEPROCESS CreateProgramProcess(pid_t pid, const std::u16string& imagePath, const std::u16string& commandLine,
                               ULONG sessionId, PVOID token = nullptr);
// The running (or ended, while referenced) process with that id, referenced; null when none.
PEPROCESS ReferenceProcessById(HANDLE processId);

pid_t LinuxProcessOf(PEPROCESS process);
HandleTable* HandleTableOf(PEPROCESS process);
const std::u16string& ImagePathOf(PEPROCESS process);
const std::u16string& CommandLineOf(PEPROCESS process);
ULONG SessionOf(PEPROCESS process);
// The process's primary token (access_token_control.h), not referenced: it lives as long as the
// process object.
PVOID PrimaryTokenOf(PEPROCESS process);
// The process's priority class as last set (PROCESS_PRIORITY_CLASS_*, process_syscalls.h).
UCHAR PriorityClassOf(PEPROCESS process);
void SetPriorityClassOf(PEPROCESS process, UCHAR priorityClass);
// STATUS_PENDING while the process runs.
NTSTATUS ExitStatusOf(PEPROCESS process);
bool ProcessHasEnded(PEPROCESS process);

// The debug output records a process wrote, in order.
std::vector<std::string> DebugOutputOf(PEPROCESS process);
void AddDebugOutput(PEPROCESS process, std::string record);

// Work each part of the kernel does when a process ends, before its handles are closed (the PnP
// queues it opened, for instance, are closed there). Registered once, at start-up.
using ProcessEndWork = void (*)(PEPROCESS process);
void AddProcessEndWork(ProcessEndWork work);

// Sets the status the process ends with, unless one is set already (a program that exits
// records its code before its Linux process goes).
void RecordExitStatus(PEPROCESS process, NTSTATUS exitStatus);
// The same for a process another one ends (TerminateProcess, shutdown): its end is no crash.
void RecordTermination(PEPROCESS process, NTSTATUS exitStatus);
bool WasTerminated(PEPROCESS process);
// Cancels the requests the process's threads have in flight (their completions still come).
void CancelProcessRequests(PEPROCESS process);

// Ends `process` with `exitStatus` (or the one recorded before): its pending requests are cancelled and waited for, the end work
// runs, its handles are closed, and the process object is signalled. Returns a description of each
// handle that was still open (what the program left behind). `beforeSignal` (optional) is told
// the same before the process object is signalled, so that whoever waits for the process finds
// its end reported. Ending an ended process does nothing.
using ProcessEndReport = std::function<void(const std::vector<std::string>& leftOpen)>;
std::vector<std::string> EndProcess(PEPROCESS process, NTSTATUS exitStatus, const ProcessEndReport& beforeSignal = {});

}  // namespace platform::kernel
