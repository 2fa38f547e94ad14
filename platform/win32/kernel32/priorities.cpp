#include "priorities.h"

#include "../../base/winerror.h"
#include "../../kernel/process_syscalls.h"
#include "../../kernel/sync_syscalls.h"
#include "kernel_object_handle.h"
#include "last_error.h"
#include "status_mapping.h"
#include "synchronization.h"

using platform::win32::KernelObjectHandle;
using platform::win32::SucceededOrSetLastError;

namespace {

struct ClassPair {
  DWORD win32;
  UCHAR kernel;
};

constexpr ClassPair kClasses[] = {
    {IDLE_PRIORITY_CLASS, PROCESS_PRIORITY_CLASS_IDLE},
    {BELOW_NORMAL_PRIORITY_CLASS, PROCESS_PRIORITY_CLASS_BELOW_NORMAL},
    {NORMAL_PRIORITY_CLASS, PROCESS_PRIORITY_CLASS_NORMAL},
    {ABOVE_NORMAL_PRIORITY_CLASS, PROCESS_PRIORITY_CLASS_ABOVE_NORMAL},
    {HIGH_PRIORITY_CLASS, PROCESS_PRIORITY_CLASS_HIGH},
    {REALTIME_PRIORITY_CLASS, PROCESS_PRIORITY_CLASS_REALTIME},
};

HANDLE KernelProcess(HANDLE process) {
  return process == GetCurrentProcess() ? NtCurrentProcess() : KernelObjectHandle::KernelHandleOf(process);
}

HANDLE KernelThread(HANDLE thread) {
  return thread == NtCurrentThread() ? thread : KernelObjectHandle::KernelHandleOf(thread);
}

}  // namespace

extern "C" {

BOOL WINAPI SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass) {
  PROCESS_PRIORITY_CLASS priority{};
  for (const ClassPair& pair : kClasses)
    if (pair.win32 == dwPriorityClass) priority.PriorityClass = pair.kernel;
  if (priority.PriorityClass == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE process = KernelProcess(hProcess);
  if (process == nullptr) return FALSE;
  return SucceededOrSetLastError(NtSetInformationProcess(process, ProcessPriorityClass, &priority, sizeof priority));
}

DWORD WINAPI GetPriorityClass(HANDLE hProcess) {
  HANDLE process = KernelProcess(hProcess);
  if (process == nullptr) return 0;
  PROCESS_PRIORITY_CLASS priority{};
  if (!SucceededOrSetLastError(
          NtQueryInformationProcess(process, ProcessPriorityClass, &priority, sizeof priority, nullptr)))
    return 0;
  for (const ClassPair& pair : kClasses)
    if (pair.kernel == priority.PriorityClass) return pair.win32;
  return NORMAL_PRIORITY_CLASS;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  HANDLE thread = KernelThread(hThread);
  if (thread == nullptr) return FALSE;
  LONG priority = nPriority;
  return SucceededOrSetLastError(NtSetInformationThread(thread, ThreadBasePriority, &priority, sizeof priority));
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  HANDLE thread = KernelThread(hThread);
  if (thread == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
  THREAD_BASIC_INFORMATION info{};
  if (!SucceededOrSetLastError(NtQueryInformationThread(thread, ThreadBasicInformation, &info, sizeof info, nullptr)))
    return THREAD_PRIORITY_ERROR_RETURN;
  return static_cast<int>(info.BasePriority);
}

}  // extern "C"
