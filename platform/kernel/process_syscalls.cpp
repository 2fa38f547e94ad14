#include "process_syscalls.h"

#include <signal.h>

#include "../base/debug_log.h"
#include "access_token_control.h"
#include "driver_loader.h"
#include "host_scheduling.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"
#include "program_manifest.h"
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
NTSTATUS ReferenceProcess(HANDLE handle, PEPROCESS* process, ACCESS_MASK access = 0) {
  if (handle == NtCurrentProcess()) {
    *process = CurrentUserProcess();
    ObfReferenceObject(*process);
    return STATUS_SUCCESS;
  }
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(handle, access, *PsProcessType, UserMode, &object, nullptr);
  if (NT_SUCCESS(status)) *process = static_cast<PEPROCESS>(object);
  return status;
}

// The facts of the token a new program starts from: the caller's, or the one it names.
NTSTATUS CreatorTokenFacts(HANDLE tokenHandle, TokenFacts* facts) {
  TokenFacts caller = FactsOfToken(PrimaryTokenOf(CurrentUserProcess()));
  if (tokenHandle == nullptr) {
    *facts = caller;
    return STATUS_SUCCESS;
  }
  PVOID token = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(tokenHandle, TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY,
                                              TokenObjectType(), UserMode, &token, nullptr);
  if (!NT_SUCCESS(status)) return status;
  *facts = FactsOfToken(token);
  ObfDereferenceObject(token);
  if (facts->type != TokenPrimary) return STATUS_BAD_TOKEN_TYPE;
  bool callersOwn = facts->system == caller.system && facts->sessionId == caller.sessionId;
  bool mayAssign = callersOwn || CurrentUserProcess() == ComputerUserProcess() ||
                   CallerHoldsPrivilege(SE_ASSIGNPRIMARYTOKEN_PRIVILEGE);
  return mayAssign ? STATUS_SUCCESS : STATUS_PRIVILEGE_NOT_HELD;
}

// The token the program of `launch` runs with, referenced.
NTSTATUS ProgramToken(HANDLE tokenHandle, const ProgramLaunch& launch, PVOID* token) {
  TokenFacts creator, program;
  NTSTATUS status = CreatorTokenFacts(tokenHandle, &creator);
  if (NT_SUCCESS(status)) status = ProgramTokenFacts(creator, RequestedExecutionLevelOf(launch.image), &program);
  if (NT_SUCCESS(status)) *token = CreateToken(program);
  return status;
}

bool IsPriorityClass(UCHAR priorityClass) {
  return priorityClass >= PROCESS_PRIORITY_CLASS_IDLE && priorityClass <= PROCESS_PRIORITY_CLASS_ABOVE_NORMAL;
}

bool IsThreadPriority(LONG priority) { return (priority >= -2 && priority <= 2) || priority == -15 || priority == 15; }

}  // namespace

extern "C" {

NTSTATUS NTAPI NtCreateUserProcess(PHANDLE ProcessHandle, PHANDLE ThreadHandle, PPROCESS_START_PARAMETERS Parameters) {
  if (ProcessHandle == nullptr || Parameters == nullptr) return STATUS_INVALID_PARAMETER;
  ProgramLaunch launch;
  launch.imagePath = TextOf(Parameters->ImagePathName);
  launch.commandLine = TextOf(Parameters->CommandLine);
  launch.currentDirectory = TextOf(Parameters->CurrentDirectory);
  launch.showWindow = Parameters->ShowWindow;
  if (launch.imagePath.empty()) return STATUS_OBJECT_NAME_INVALID;
  NTSTATUS status = ResolveImageFile(launch.imagePath, &launch.image);
  if (!NT_SUCCESS(status)) return status;
  status = ProgramToken(Parameters->Token, launch, &launch.token);
  if (!NT_SUCCESS(status)) return status;
  PEPROCESS process = nullptr;
  PETHREAD thread = nullptr;
  status = StartProgram(launch, &process, &thread);
  ObfDereferenceObject(launch.token);  // the process holds its own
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

NTSTATUS NTAPI NtOpenProcess(PHANDLE ProcessHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES,
                             PCLIENT_ID ClientId) {
  if (ProcessHandle == nullptr || ClientId == nullptr) return STATUS_INVALID_PARAMETER;
  PEPROCESS process = ReferenceProcessById(ClientId->UniqueProcess);
  if (process == nullptr) return STATUS_INVALID_PARAMETER;
  return InsertHandle(process, DesiredAccess, UserMode, ProcessHandle);
}

NTSTATUS NTAPI NtTerminateProcess(HANDLE ProcessHandle, NTSTATUS ExitStatus) {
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

NTSTATUS NTAPI NtQueryInformationProcess(HANDLE ProcessHandle, PROCESSINFOCLASS ProcessInformationClass,
                                         PVOID ProcessInformation, ULONG ProcessInformationLength,
                                         PULONG ReturnLength) {
  ULONG needed = ProcessInformationClass == ProcessBasicInformation      ? sizeof(PROCESS_BASIC_INFORMATION)
                 : ProcessInformationClass == ProcessSessionInformation ? sizeof(PROCESS_SESSION_INFORMATION)
                 : ProcessInformationClass == ProcessPriorityClass      ? sizeof(PROCESS_PRIORITY_CLASS)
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
  } else if (ProcessInformationClass == ProcessPriorityClass) {
    auto* info = static_cast<PPROCESS_PRIORITY_CLASS>(ProcessInformation);
    info->Foreground = FALSE;
    info->PriorityClass = PriorityClassOf(process);
  } else {
    static_cast<PPROCESS_SESSION_INFORMATION>(ProcessInformation)->SessionId = SessionOf(process);
  }
  ObfDereferenceObject(process);
  if (ReturnLength != nullptr) *ReturnLength = needed;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtSetInformationProcess(HANDLE ProcessHandle, PROCESSINFOCLASS ProcessInformationClass,
                                       PVOID ProcessInformation, ULONG ProcessInformationLength) {
  if (ProcessInformationClass != ProcessPriorityClass) return STATUS_INVALID_INFO_CLASS;
  if (ProcessInformationLength != sizeof(PROCESS_PRIORITY_CLASS)) return STATUS_INFO_LENGTH_MISMATCH;
  if (ProcessInformation == nullptr) return STATUS_ACCESS_VIOLATION;
  UCHAR priorityClass = static_cast<PPROCESS_PRIORITY_CLASS>(ProcessInformation)->PriorityClass;
  if (!IsPriorityClass(priorityClass)) return STATUS_INVALID_PARAMETER;
  if (priorityClass == PROCESS_PRIORITY_CLASS_REALTIME && !CallerHoldsPrivilege(SE_INC_BASE_PRIORITY_PRIVILEGE))
    priorityClass = PROCESS_PRIORITY_CLASS_HIGH;
  PEPROCESS process = nullptr;
  NTSTATUS status = ReferenceProcess(ProcessHandle, &process, PROCESS_SET_INFORMATION);
  if (!NT_SUCCESS(status)) return status;
  SetPriorityClassOf(process, priorityClass);
  ApplyProcessPriority(process);
  ObfDereferenceObject(process);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtSetInformationThread(HANDLE ThreadHandle, THREADINFOCLASS ThreadInformationClass,
                                      PVOID ThreadInformation, ULONG ThreadInformationLength) {
  if (ThreadInformationClass != ThreadBasePriority) return STATUS_INVALID_INFO_CLASS;
  if (ThreadInformationLength != sizeof(LONG)) return STATUS_INFO_LENGTH_MISMATCH;
  if (ThreadInformation == nullptr) return STATUS_ACCESS_VIOLATION;
  LONG priority = *static_cast<PLONG>(ThreadInformation);
  if (!IsThreadPriority(priority)) return STATUS_INVALID_PARAMETER;
  PKTHREAD thread = nullptr;
  PVOID object = nullptr;
  if (ThreadHandle == NtCurrentThread()) {
    thread = KeGetCurrentThread();
  } else {
    NTSTATUS status = ObReferenceObjectByHandle(ThreadHandle, 0, *PsThreadType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    thread = reinterpret_cast<PKTHREAD>(object);  // the Tcb is the start of a thread object
  }
  SetThreadBasePriority(thread, priority);
  ApplyThreadPriority(static_cast<pid_t>(reinterpret_cast<ULONG_PTR>(ThreadIdOf(thread))), priority);
  if (object != nullptr) ObfDereferenceObject(object);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtWriteDebugOutput(const char* Text, ULONG Length) {
  if (Text == nullptr && Length != 0) return STATUS_ACCESS_VIOLATION;
  std::string record(Text == nullptr ? "" : Text, Length);
  AddDebugOutput(CurrentUserProcess(), record);
  platform::DebugLog::Write(record);
  return STATUS_SUCCESS;
}

}  // extern "C"
