// The Linux processes of a computer's programs. Each program runs in a process of the program
// host (the platform's tdprogram): its descriptor 3 is its control connection to this kernel, its
// environment carries the computer's clock, identity and drives and the program's start
// (platform/win32/kernel32/program_environment.h), and its standard output and error are the
// computer's.
//
// When a program's process has ended, the computer's debug log says how: "program <path> (<pid>)
// exited with code N", "was ended by another with code N" (TerminateProcess, shutdown), or
// "crashed" with the signal and the exit status it was given; and the handles the program left
// open.
#pragma once

namespace platform::machine {

// Makes the kernel start programs this way (NtCreateUserProcess, CreateProcessW). Once per
// computer, at boot.
void InstallProgramLauncher();

// Ends the programs still running (at shutdown): each is killed and cleaned up as a crash would be.
void EndRunningPrograms();

}  // namespace platform::machine
