#include "process_syscalls.h"

#include <signal.h>

#include "../base/debug_log.h"
#include "driver_loader.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"
#include "sync_syscalls.h"
#include "syscall.h"
#include "syscall_server.h"
#include "system_thread_control.h"
#include "user_process_control.h"

using namespace platform::kernel;

namespace {

std::u16string TextOf(const UNICODE_STRING& text) {
  return text.Buffer == nullptr ? std::u16string() : std::u16string(text.Buffer, text.Length / sizeof(WCHAR));
}

// The process behind a handle of the calling process (or NtCurrentProcess()), referenced.
NTSTATUS ReferenceProcess(HANDLE handle, PEPROCESS* process) {
  if (handle == NtCurrentProcess()) {
    *process = CurrentUserProcess();
    ObfReferenceObject(*process);
    return STATUS_SUCCESS;
  }
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(handle, 0, *PsProcessType, UserMode, &object, nullptr);
  if (NT_SUCCESS(status)) *process = static_cast<PEPROCESS>(object);
  return status;
}

}  // namespace

extern "C" {

NTSTATUS NtCreateUserProcess(PHANDLE ProcessHandle, PHANDLE ThreadHandle, PPROCESS_START_PARAMETERS Parameters) {
  if (ProcessHandle == nullptr || Parameters == nullptr) return STATUS_INVALID_PARAMETER;
  ProgramLaunch launch;
  launch.imagePath = TextOf(Parameters->ImagePathName);
  launch.commandLine = TextOf(Parameters->CommandLine);
  launch.currentDirectory = TextOf(Parameters->CurrentDirectory);
  launch.showWindow = Parameters->ShowWindow;
  launch.sessionId = Parameters->SessionId;
  if (launch.imagePath.empty()) return STATUS_OBJECT_NAME_INVALID;
  NTSTATUS status = ResolveImageFile(launch.imagePath, &launch.image);
  if (!NT_SUCCESS(status)) return status;
  PEPROCESS process = nullptr;
  PETHREAD thread = nullptr;
  status = StartProgram(launch, &process, &thread);
  if (!NT_SUCCESS(status)) return status;
  status = InsertHandle(process, PROCESS_ALL_ACCESS, UserMode, ProcessHandle);
  if (!NT_SUCCESS(status)) {
    ObfDereferenceObject(process);
    DereferenceThreadObject(thread);
    return status;
  }
  if (ThreadHandle == nullptr) {
    DereferenceThreadObject(thread);
    return STATUS_SUCCESS;
  }
  return InsertUserThreadHandle(thread, THREAD_ALL_ACCESS, ThreadHandle);
}

NTSTATUS NtOpenProcess(PHANDLE ProcessHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES, PCLIENT_ID ClientId) {
  if (ProcessHandle == nullptr || ClientId == nullptr) return STATUS_INVALID_PARAMETER;
  PEPROCESS process = ReferenceProcessById(ClientId->UniqueProcess);
  if (process == nullptr) return STATUS_INVALID_PARAMETER;
  return InsertHandle(process, DesiredAccess, UserMode, ProcessHandle);
}

NTSTATUS NtTerminateProcess(HANDLE ProcessHandle, NTSTATUS ExitStatus) {
  PEPROCESS process = nullptr;
  NTSTATUS status = ReferenceProcess(ProcessHandle, &process);
  if (!NT_SUCCESS(status)) return status;
  if (process == ComputerUserProcess()) {
    ObfDereferenceObject(process);
    return STATUS_ACCESS_DENIED;  // the computer's own user-mode code never ends that way
  }
  // The calling program leaves on its own once it has the answer; another one is killed.
  if (process == CurrentUserProcess()) {
    RecordExitStatus(process, ExitStatus);
  } else if (!ProcessHasEnded(process)) {
    RecordTermination(process, ExitStatus);
    kill(LinuxProcessOf(process), SIGKILL);
  }
  ObfDereferenceObject(process);
  return STATUS_SUCCESS;
}

NTSTATUS NtQueryInformationProcess(HANDLE ProcessHandle, PROCESSINFOCLASS ProcessInformationClass,
                                   PVOID ProcessInformation, ULONG ProcessInformationLength, PULONG ReturnLength) {
  ULONG needed = ProcessInformationClass == ProcessBasicInformation ? sizeof(PROCESS_BASIC_INFORMATION)
                 : ProcessInformationClass == ProcessSessionInformation ? sizeof(PROCESS_SESSION_INFORMATION)
                                                                       : 0;
  if (needed == 0) return STATUS_INVALID_INFO_CLASS;
  if (ProcessInformationLength < needed) return STATUS_INFO_LENGTH_MISMATCH;
  if (ProcessInformation == nullptr) return STATUS_ACCESS_VIOLATION;
  PEPROCESS process = nullptr;
  NTSTATUS status = ReferenceProcess(ProcessHandle, &process);
  if (!NT_SUCCESS(status)) return status;
  if (ProcessInformationClass == ProcessBasicInformation) {
    auto* info = static_cast<PPROCESS_BASIC_INFORMATION>(ProcessInformation);
    *info = PROCESS_BASIC_INFORMATION{};
    info->ExitStatus = ExitStatusOf(process);
    if (!ProcessHasEnded(process)) info->ExitStatus = STATUS_PENDING;
    info->BasePriority = 8;
    info->UniqueProcessId = reinterpret_cast<ULONG_PTR>(PsGetProcessId(process));
  } else {
    static_cast<PPROCESS_SESSION_INFORMATION>(ProcessInformation)->SessionId = SessionOf(process);
  }
  ObfDereferenceObject(process);
  if (ReturnLength != nullptr) *ReturnLength = needed;
  return STATUS_SUCCESS;
}

NTSTATUS NtWriteDebugOutput(const char* Text, ULONG Length) {
  if (Text == nullptr && Length != 0) return STATUS_ACCESS_VIOLATION;
  std::string record(Text == nullptr ? "" : Text, Length);
  AddDebugOutput(CurrentUserProcess(), record);
  platform::DebugLog::Write(record);
  return STATUS_SUCCESS;
}

}  // extern "C"
