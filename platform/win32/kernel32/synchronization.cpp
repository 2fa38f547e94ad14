#include "synchronization.h"

#include <string>
#include <vector>

#include "../../base/ntstatus.h"
#include "../../base/winerror.h"
#include "../../kernel/sync_syscalls.h"
#include "../../kernel/syscall.h"
#include "change_notification_control.h"
#include "kernel_object_handle.h"
#include "last_error.h"
#include "named_objects.h"
#include "status_mapping.h"
#include "time_services.h"

using platform::win32::ChangeNotification;
using platform::win32::HandleForCreated;
using platform::win32::HandleTable;
using platform::win32::KernelObjectHandle;
using platform::win32::NamedAttributes;
using platform::win32::OpenNamed;
using platform::win32::SucceededOrSetLastError;

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

LARGE_INTEGER RelativeTimeout(DWORD milliseconds) {
  LARGE_INTEGER timeout;
  timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
  return timeout;
}

// A change notification takes part in a kernel wait through an event that mirrors its signal for
// the duration of the wait.
struct NotificationBridge {
  std::shared_ptr<ChangeNotification> notification;
  HANDLE event = nullptr;
  int listener = 0;

  ~NotificationBridge() {
    if (notification) notification->RemoveSignalListener(listener);
    if (event != nullptr) NtClose(event);
  }

  bool Start(std::shared_ptr<ChangeNotification> watched) {
    if (!NT_SUCCESS(NtCreateEvent(&event, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE))) return false;
    notification = std::move(watched);
    HANDLE e = event;
    listener = notification->AddSignalListener([e] { NtSetEvent(e, nullptr); });
    if (notification->IsSignalled()) NtSetEvent(event, nullptr);
    return true;
  }
};

// The kernel handles to wait on for the user handles; bridges keep notification events alive.
bool KernelWaitHandles(const HANDLE* handles, DWORD count, std::vector<HANDLE>& kernelHandles,
                       std::vector<std::unique_ptr<NotificationBridge>>& bridges) {
  for (DWORD i = 0; i < count; ++i) {
    if (auto notification = HandleTable::Get<ChangeNotification>(handles[i])) {
      auto bridge = std::make_unique<NotificationBridge>();
      if (!bridge->Start(std::move(notification))) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return false;
      }
      kernelHandles.push_back(bridge->event);
      bridges.push_back(std::move(bridge));
      continue;
    }
    HANDLE kernelHandle = handles[i] == kCurrentThread ? nullptr : KernelObjectHandle::KernelHandleOf(handles[i]);
    if (kernelHandle == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    kernelHandles.push_back(kernelHandle);
  }
  return true;
}

DWORD WaitResult(NTSTATUS status) {
  if (status == STATUS_TIMEOUT) return WAIT_TIMEOUT;
  if (status >= STATUS_WAIT_0 && status <= STATUS_WAIT_63) return WAIT_OBJECT_0 + static_cast<DWORD>(status);
  if (status >= STATUS_ABANDONED_WAIT_0 && status < STATUS_ABANDONED_WAIT_0 + 64)
    return WAIT_ABANDONED_0 + static_cast<DWORD>(status - STATUS_ABANDONED_WAIT_0);
  SucceededOrSetLastError(NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status);
  return WAIT_FAILED;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  NamedAttributes attributes;
  if (!attributes.Set(lpName)) return nullptr;
  HANDLE kernelHandle = nullptr;
  NTSTATUS status = NtCreateEvent(&kernelHandle, EVENT_ALL_ACCESS, attributes.Get(),
                                  bManualReset ? NotificationEvent : SynchronizationEvent, bInitialState ? TRUE : FALSE);
  return HandleForCreated(status, kernelHandle, "event");
}

HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  return OpenNamed(NtOpenEvent, dwDesiredAccess, lpName, "event");
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  HANDLE kernelHandle = KernelObjectHandle::KernelHandleOf(hEvent);
  return kernelHandle != nullptr && SucceededOrSetLastError(NtSetEvent(kernelHandle, nullptr));
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  HANDLE kernelHandle = KernelObjectHandle::KernelHandleOf(hEvent);
  return kernelHandle != nullptr && SucceededOrSetLastError(NtResetEvent(kernelHandle, nullptr));
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  NamedAttributes attributes;
  if (!attributes.Set(lpName)) return nullptr;
  HANDLE kernelHandle = nullptr;
  NTSTATUS status = NtCreateMutant(&kernelHandle, MUTEX_ALL_ACCESS, attributes.Get(), bInitialOwner ? TRUE : FALSE);
  return HandleForCreated(status, kernelHandle, "mutex");
}

HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  return OpenNamed(NtOpenMutant, dwDesiredAccess, lpName, "mutex");
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  HANDLE kernelHandle = KernelObjectHandle::KernelHandleOf(hMutex);
  return kernelHandle != nullptr && SucceededOrSetLastError(NtReleaseMutant(kernelHandle, nullptr));
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  NamedAttributes attributes;
  if (!attributes.Set(lpName)) return nullptr;
  HANDLE kernelHandle = nullptr;
  NTSTATUS status =
      NtCreateSemaphore(&kernelHandle, SEMAPHORE_ALL_ACCESS, attributes.Get(), lInitialCount, lMaximumCount);
  return HandleForCreated(status, kernelHandle, "semaphore");
}

HANDLE WINAPI OpenSemaphoreW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  return OpenNamed(NtOpenSemaphore, dwDesiredAccess, lpName, "semaphore");
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  HANDLE kernelHandle = KernelObjectHandle::KernelHandleOf(hSemaphore);
  return kernelHandle != nullptr &&
         SucceededOrSetLastError(NtReleaseSemaphore(kernelHandle, lReleaseCount, lpPreviousCount));
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<HANDLE> kernelHandles;
  std::vector<std::unique_ptr<NotificationBridge>> bridges;
  if (!KernelWaitHandles(lpHandles, nCount, kernelHandles, bridges)) return WAIT_FAILED;
  LARGE_INTEGER timeout = RelativeTimeout(dwMilliseconds);
  NTSTATUS status = NtWaitForMultipleObjects(nCount, kernelHandles.data(), bWaitAll ? WaitAll : WaitAny, FALSE,
                                             dwMilliseconds == INFINITE ? nullptr : &timeout);
  return WaitResult(status);
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (hObject == kCurrentProcess || hObject == kCurrentThread) return TRUE;
  if (!HandleTable::Close(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
  if (hSourceProcessHandle != kCurrentProcess || hTargetProcessHandle != kCurrentProcess || lpTargetHandle == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE duplicate = HandleTable::Duplicate(hSourceHandle);
  if (duplicate == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpTargetHandle = duplicate;
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) HandleTable::Close(hSourceHandle);
  return TRUE;
}

}
