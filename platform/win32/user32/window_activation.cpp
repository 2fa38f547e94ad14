#include "window_activation.h"

#include "../../base/winerror.h"
#include "../kernel32/thread_identity.h"
#include "call_failure.h"
#include "hooks.h"
#include "input_calls.h"
#include "window.h"
#include "window_messages.h"
#include "window_position.h"
#include "window_request.h"
#include "window_station_client.h"
#include "window_tree.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace platform::win32::user32 {
namespace {

HWND Record(ULONG kind) {
  HWND current = nullptr;
  NtUserActivation(kind, 0, nullptr, &current);
  return current;
}

HWND SetRecord(ULONG kind, HWND hwnd) {
  HWND previous = nullptr;
  NtUserActivation(kind, 1, hwnd, &previous);
  return previous;
}

WORD Minimised(HWND hwnd) { return IsIconic(hwnd) ? 1 : 0; }

DWORD ThreadOf(HWND hwnd) {
  USER_WINDOW_INFO info{};
  return hwnd != nullptr && QueryWindow(hwnd, &info) ? info.threadId : 0;
}

// WM_ACTIVATEAPP to every top-level window of the calling thread.
void TellThreadWindows(BOOL active, DWORD otherThread) {
  for (HWND hwnd : ListWindows(UserListTopLevelZOrder)) {
    if (IsOwnThread(hwnd)) CallProcedure(hwnd, WM_ACTIVATEAPP, active, static_cast<LPARAM>(otherThread));
  }
}

void Deactivate(HWND previous, HWND next) {
  if (previous == nullptr) return;
  CallProcedure(previous, WM_NCACTIVATE, FALSE, 0);
  CallProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, Minimised(previous)), reinterpret_cast<LPARAM>(next));
}

void LetGo(DWORD otherThread) {
  TellThreadWindows(FALSE, otherThread);
  HWND focus = SetRecord(UserActivationFocus, nullptr);
  if (focus != nullptr) CallProcedure(focus, WM_KILLFOCUS, 0, 0);
}

void StackOnTop(HWND hwnd) {
  std::vector<HWND> order = ListWindows(UserListTopLevelZOrder);
  USER_WINDOW_INFO info{};
  if (!QueryWindow(hwnd, &info)) return;
  // Already on top of its band: the first window of its band in z-order.
  for (HWND other : order) {
    if (other == hwnd) return;
    USER_WINDOW_INFO above{};
    if (QueryWindow(other, &above) && (above.exStyle & WS_EX_TOPMOST) == (info.exStyle & WS_EX_TOPMOST)) break;
  }
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CanTakeActivation(HWND hwnd, HWND leaving) {
  USER_WINDOW_INFO info{};
  if (hwnd == leaving || !QueryWindow(hwnd, &info) || info.destroying != 0) return false;
  return IsOwnThread(hwnd) && (info.style & (WS_VISIBLE | WS_DISABLED | WS_MINIMIZE)) == WS_VISIBLE;
}

}  // namespace

void ActivateOnThread(HWND hwnd, WORD how) {
  HWND previous = Record(UserActivationActive);
  HWND foreground = Record(UserActivationForeground);
  if (previous == hwnd && (hwnd == nullptr || foreground == hwnd)) return;
  CBTACTIVATESTRUCT cbt{how == WA_CLICKACTIVE ? TRUE : FALSE, previous};
  if (hwnd != nullptr && CbtPrevents(HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) {
    return;
  }
  if (previous != hwnd) Deactivate(previous, hwnd);
  SetRecord(UserActivationActive, hwnd);
  if (hwnd == nullptr) {
    if (ThreadOf(foreground) == GetCurrentThreadId() || foreground == previous) {
      SetRecord(UserActivationForeground, nullptr);
    }
    LetGo(0);
    return;
  }
  StackOnTop(hwnd);
  DWORD foregroundThread = ThreadOf(foreground);
  bool threadChanges = foregroundThread != GetCurrentThreadId();
  if (threadChanges && foreground != nullptr) {
    WindowRequest request{WindowRequestKind::DeactivateThread};
    request.other = hwnd;
    request.thread = GetCurrentThreadId();
    LRESULT ignored = 0;
    SendWindowRequest(foreground, request, &ignored);
  }
  SetRecord(UserActivationForeground, hwnd);
  if (threadChanges) TellThreadWindows(TRUE, foregroundThread);
  CallProcedure(hwnd, WM_NCACTIVATE, TRUE, 0);
  CallProcedure(hwnd, WM_ACTIVATE, MAKEWPARAM(how, Minimised(hwnd)), reinterpret_cast<LPARAM>(previous));
}

BOOL TakeForeground(HWND root) {
  if (!IsOwnThread(root)) {
    WindowRequest request{WindowRequestKind::Activate};
    LRESULT answer = 0;
    return SendWindowRequest(root, request, &answer) && answer != 0 ? TRUE : FALSE;
  }
  ActivateOnThread(root);
  return TRUE;
}

void HandOffActivation(HWND leaving) {
  HWND next = nullptr;
  USER_WINDOW_INFO info{};
  if (QueryWindow(leaving, &info) && CanTakeActivation(info.owner, leaving)) next = info.owner;
  for (HWND hwnd : ListWindows(UserListTopLevelZOrder)) {
    if (next != nullptr) break;
    if (CanTakeActivation(hwnd, leaving)) next = hwnd;
  }
  ActivateOnThread(next);
}

void DeactivateThread(HWND other, DWORD otherThread) {
  HWND previous = SetRecord(UserActivationActive, nullptr);
  Deactivate(previous, other);
  LetGo(otherThread);
}

}  // namespace platform::win32::user32

extern "C" {

HWND WINAPI GetActiveWindow() { return user32::Record(UserActivationActive); }

HWND WINAPI SetActiveWindow(HWND hwnd) {
  HWND previous = user32::Record(UserActivationActive);
  if (hwnd != nullptr) {
    USER_WINDOW_INFO info{};
    if (!user32::QueryWindow(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
    if (!user32::IsOwnThread(hwnd)) return FailWith(ERROR_ACCESS_DENIED, static_cast<HWND>(nullptr));
    if (info.parent != nullptr || info.messageOnly != 0) return FailWith(ERROR_INVALID_PARAMETER, static_cast<HWND>(nullptr));
  }
  user32::ActivateOnThread(hwnd);
  return previous;
}

HWND WINAPI GetForegroundWindow() { return user32::Record(UserActivationForeground); }

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  if (root == nullptr) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  ULONG allowed = 0;
  if (NtUserForeground(UserForegroundMayTake, root, 0, &allowed) != ERROR_SUCCESS || allowed == 0) return FALSE;
  return user32::TakeForeground(root);
}

BOOL WINAPI AllowSetForegroundWindow(DWORD processId) {
  ULONG answer = 0;
  NTSTATUS error = NtUserForeground(UserForegroundAllow, nullptr, processId, &answer);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

BOOL WINAPI LockSetForegroundWindow(UINT lockCode) {
  ULONG answer = 0;
  NTSTATUS error = NtUserForeground(UserForegroundLock, nullptr, lockCode, &answer);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

HWND WINAPI GetFocus() { return user32::Record(UserActivationFocus); }

HWND WINAPI SetFocus(HWND hwnd) {
  if (hwnd == nullptr) {
    HWND current = user32::Record(UserActivationFocus);
    if (user32::CbtPrevents(HCBT_SETFOCUS, 0, reinterpret_cast<LPARAM>(current))) return nullptr;
    HWND previous = user32::SetRecord(UserActivationFocus, nullptr);
    if (previous != nullptr) user32::CallProcedure(previous, WM_KILLFOCUS, 0, 0);
    return previous;
  }
  USER_WINDOW_INFO info{};
  if (!user32::QueryWindow(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  if (!user32::IsOwnThread(hwnd)) return FailWith(ERROR_ACCESS_DENIED, static_cast<HWND>(nullptr));
  if ((info.style & WS_DISABLED) != 0 || info.messageOnly != 0) return nullptr;
  // The answer is the focus window as the call found it, also when activating the window's
  // top-level window moved the focus on the way.
  HWND before = user32::Record(UserActivationFocus);
  HWND root = GetAncestor(hwnd, GA_ROOT);
  if (root != user32::Record(UserActivationActive)) user32::ActivateOnThread(root);
  HWND previous = user32::Record(UserActivationFocus);
  if (previous == hwnd) return before;
  if (user32::CbtPrevents(HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(previous))) {
    return nullptr;
  }
  user32::SetRecord(UserActivationFocus, hwnd);
  if (previous != nullptr) user32::CallProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (user32::Record(UserActivationFocus) == hwnd) {
    user32::CallProcedure(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return before;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  USER_WINDOW_INFO info{};
  if (!user32::QueryWindow(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  bool wasDisabled = (info.style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  if (!enable && user32::IsOwnThread(hwnd)) {
    HWND focus = GetFocus();
    if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  }
  LONG_PTR previous = 0;
  DWORD style = enable ? (info.style & ~WS_DISABLED) : (info.style | WS_DISABLED);
  NtUserSetWindowLong(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style), &previous);
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  USER_WINDOW_INFO info{};
  if (!user32::QueryWindow(hwnd, &info)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return (info.style & WS_DISABLED) == 0 ? TRUE : FALSE;
}
}
