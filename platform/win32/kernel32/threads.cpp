#include "threads.h"

#include "../../base/winerror.h"
#include "../../kernel/sync_syscalls.h"
#include "kernel_object_handle.h"
#include "last_error.h"
#include "status_mapping.h"

using platform::win32::KernelObjectHandle;
using platform::win32::SucceededOrSetLastError;

namespace {

constexpr DWORD kThreadAllAccess = 0x001FFFFFu;

bool QueryThread(HANDLE thread, THREAD_BASIC_INFORMATION& info) {
  HANDLE kernelHandle = thread == NtCurrentThread() ? thread : KernelObjectHandle::KernelHandleOf(thread);
  if (kernelHandle == nullptr) return false;
  return SucceededOrSetLastError(
      NtQueryInformationThread(kernelHandle, ThreadBasicInformation, &info, sizeof info, nullptr));
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr || dwCreationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE kernelHandle = nullptr;
  CLIENT_ID id{};
  PS_ATTRIBUTE_LIST attributes{sizeof attributes, {{PS_ATTRIBUTE_CLIENT_ID, sizeof id, {}, nullptr}}};
  attributes.Attributes[0].ValuePtr = &id;
  NTSTATUS status = NtCreateThreadEx(&kernelHandle, kThreadAllAccess, nullptr, nullptr,
                                     reinterpret_cast<PVOID>(lpStartAddress), lpParameter, 0, 0, 0, 0, &attributes);
  if (!SucceededOrSetLastError(status)) return nullptr;
  HANDLE handle = KernelObjectHandle::Insert(kernelHandle, "thread");
  if (lpThreadId != nullptr) *lpThreadId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(id.UniqueThread));
  return handle;
}

VOID WINAPI ExitThread(DWORD dwExitCode) { NtTerminateThread(NtCurrentThread(), static_cast<NTSTATUS>(dwExitCode)); }

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  THREAD_BASIC_INFORMATION info;
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!QueryThread(hThread, info)) return FALSE;
  *lpExitCode = static_cast<DWORD>(info.ExitStatus);
  return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE Thread) {
  THREAD_BASIC_INFORMATION info;
  if (!QueryThread(Thread, info)) return 0;
  return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.ClientId.UniqueThread));
}

HANDLE WINAPI GetCurrentThread() { return NtCurrentThread(); }

}
