// The kernel side of program processes: starting a program's Linux process, serving the system
// calls of each of its threads on a kernel thread of its own (that thread acts for the program's
// thread: its thread object, id and handle table are the program's), and ending the process when
// its Linux process has gone, for whatever reason: its requests are cancelled, its waits end, its
// handles are closed and the process object is signalled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "system_thread.h"
#include "user_process.h"

namespace platform::kernel {

struct ProgramLaunch {
  std::filesystem::path image;  // the host file of the .exe
  std::u16string imagePath;     // its Windows path
  std::u16string commandLine;
  std::u16string currentDirectory;
  ULONG showWindow = 0;
  PVOID token = nullptr;  // the program's primary token (its session's too); the process takes a reference
  // The program's end of its control connection; it becomes the program's descriptor
  // syscall_wire::kControlDescriptor. The launcher closes nothing.
  int controlDescriptor = -1;
};

// Starts the Linux process of a program (the machine layer does: it knows the computer's settings
// the program needs) and gives its id; a failure's status is what NtCreateUserProcess returns.
using ProgramLauncher = std::function<NTSTATUS(const ProgramLaunch& launch, pid_t* pid)>;
void SetProgramLauncher(ProgramLauncher launcher);

// Starts a program and waits until its image has loaded (or failed to). `process` and
// `firstThread` come back referenced. A program that has not loaded within the load wait (a
// minute of real time) is killed: STATUS_IO_TIMEOUT.
NTSTATUS StartProgram(ProgramLaunch launch, PEPROCESS* process, PETHREAD* firstThread);
// For tests of a program that never loads.
void SetProgramLoadWait(std::chrono::milliseconds wait);

// What is known when a program process has ended: its exit status, the handles it left open, the
// signal that ended its Linux process (0 when it exited) and whether another process ended it.
struct ProgramEnd {
  pid_t pid = 0;
  std::u16string imagePath;
  NTSTATUS exitStatus = 0;
  int signal = 0;
  bool terminated = false;  // another process ended it (TerminateProcess, shutdown)
  std::vector<std::string> leftOpen;
};
using ProgramEndObserver = std::function<void(const ProgramEnd& end)>;
// One observer (the machine layer's log); it runs on the kernel thread that ended the process.
void SetProgramEndObserver(ProgramEndObserver observer);

// Adds a family of system calls kept outside the kernel stand-in (the window station's), before
// the first program starts: `add` fills its entries of the table.
class SyscallTable;
void AddSyscallFamily(void (*add)(SyscallTable& table));

// Kills every program process still running and waits until each has been ended (shutdown).
void EndAllPrograms();
// How many program processes are running (started and not yet ended).
size_t RunningProgramCount();

}  // namespace platform::kernel
