#include "window_messages.h"

#include <cstring>
#include <string>
#include <vector>

#include "../../base/platform_clock.h"
#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "../kernel32/thread_identity.h"
#include "call_failure.h"
#include "atom_table.h"
#include "hooks.h"
#include "pointer_devices.h"
#include "window_request.h"
#include "window_station_client.h"

namespace user32 = platform::win32::user32;
using user32::CarriedData;
using user32::FailWith;
using user32::SendOutcome;

namespace {

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// Messages whose parameters point into the sender's memory: they can only be sent.
bool IsSendOnly(UINT message) {
  switch (message) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_COPYDATA:
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_NCCALCSIZE:
    case platform::win32::user32::kWindowRequestMessage:
      return true;
    default:
      return false;
  }
}

// The data a message carries by value; false (last error set) when the parameters are unusable.
// A COPYDATASTRUCT travels with its bytes right after it.
bool CarriedDataOf(UINT message, LPARAM lParam, std::vector<BYTE>* bytes, CarriedData* data) {
  if (message != WM_COPYDATA) return true;
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (cds == nullptr || (cds->cbData > 0 && cds->lpData == nullptr)) return FailWith(ERROR_INVALID_PARAMETER, false);
  bytes->resize(sizeof(COPYDATASTRUCT) + cds->cbData);
  std::memcpy(bytes->data(), cds, sizeof(COPYDATASTRUCT));
  if (cds->cbData > 0) std::memcpy(bytes->data() + sizeof(COPYDATASTRUCT), cds->lpData, cds->cbData);
  *data = CarriedData{bytes->data(), bytes->size(), UserDataCopyData};
  return true;
}

// What a message to a window of another process carries: its text by value for WM_SETTEXT and
// for a sent WM_SETTINGCHANGE that names its setting (a broadcast's too: every receiver gets its
// own copy); the other messages whose parameters point into this process's memory cannot go
// there (false, last error set).
bool MarshalForOtherProcess(HWND hwnd, UINT message, LPARAM lParam, std::u16string* text, CarriedData* data) {
  if (message == WM_SETTINGCHANGE && lParam != 0 &&
      (hwnd == HWND_BROADCAST || (user32::IsWindowHandle(hwnd) && !user32::IsOwnProcess(hwnd)))) {
    *text = platform::TextView(reinterpret_cast<LPCWSTR>(lParam), SIZE_MAX);
    *data = CarriedData{text->c_str(), (text->size() + 1) * sizeof(WCHAR), UserDataPlain};
    return true;
  }
  if (message == WM_COPYDATA || !IsSendOnly(message) || hwnd == HWND_BROADCAST) return true;
  if (!user32::IsWindowHandle(hwnd) || user32::IsOwnProcess(hwnd)) return true;
  if (message != WM_SETTEXT) return FailWith(ERROR_INVALID_PARAMETER, false);
  if (lParam != 0) *text = platform::TextView(reinterpret_cast<LPCWSTR>(lParam), SIZE_MAX);
  *data = CarriedData{text->c_str(), (text->size() + 1) * sizeof(WCHAR), UserDataPlain};
  return true;
}

// The window filter of a retrieval must be null, -1 or a window of the calling thread.
bool CheckFilterWindow(HWND hwnd, const char* caller) {
  if (hwnd == nullptr || hwnd == kThreadMessagesOnly) return true;
  if (!user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, false);
  if (!user32::IsOwnThread(hwnd)) {
    platform::VerifierFail(std::string(caller) + " filters on a window of another thread; no message for it can ever arrive here");
    return FailWith(ERROR_WINDOW_OF_OTHER_THREAD, false);
  }
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsSendOnly(message)) return FailWith(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  NTSTATUS error = ERROR_SUCCESS;
  if (hwnd == HWND_BROADCAST) {
    error = NtUserPostMessage(UserPostTopLevel, 0, message, wParam, lParam);
  } else if (hwnd == nullptr) {
    error = NtUserPostMessage(UserPostThread, GetCurrentThreadId(), message, wParam, lParam);
  } else {
    error = NtUserPostMessage(UserPostWindow, reinterpret_cast<ULONG_PTR>(hwnd), message, wParam, lParam);
  }
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

BOOL WINAPI ChangeWindowMessageFilter(UINT message, DWORD dwFlag) {
  NTSTATUS error = NtUserChangeMessageFilter(nullptr, message, dwFlag);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

BOOL WINAPI ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT pChangeFilterStruct) {
  if (hwnd == nullptr) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (pChangeFilterStruct != nullptr && pChangeFilterStruct->cbSize != sizeof(CHANGEFILTERSTRUCT))
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  NTSTATUS error = NtUserChangeMessageFilter(hwnd, message, action);
  if (error != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(error), FALSE);
  if (pChangeFilterStruct != nullptr) pChangeFilterStruct->ExtStatus = 0;  // MSGFLTINFO_NONE
  return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsSendOnly(message)) return FailWith(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  NTSTATUS error = NtUserPostMessage(UserPostThread, threadId, message, wParam, lParam);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

LRESULT CALLBACK SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::vector<BYTE> bytes;
  CarriedData data;
  if (!CarriedDataOf(message, lParam, &bytes, &data)) return 0;
  std::u16string text;
  if (!MarshalForOtherProcess(hwnd, message, lParam, &text, &data)) return 0;
  if (hwnd == HWND_BROADCAST) {
    if (message == WM_SETTINGCHANGE) user32::NoteSettingChange(lParam);
    user32::SendToTopLevelWindows(message, wParam, lParam, false, false, user32::kNoTimeout, data);
    return 1;
  }
  SendOutcome outcome = user32::SendToWindow(hwnd, message, wParam, lParam, false, false, user32::kNoTimeout, data);
  return outcome.answered ? outcome.result : FailWith(outcome.error, LRESULT{0});
}

LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  if ((flags & ~(SMTO_BLOCK | SMTO_ABORTIFHUNG)) != 0) return FailWith(ERROR_INVALID_PARAMETER, LRESULT{0});
  std::vector<BYTE> bytes;
  CarriedData data;
  if (!CarriedDataOf(message, lParam, &bytes, &data)) return 0;
  std::u16string text;
  if (!MarshalForOtherProcess(hwnd, message, lParam, &text, &data)) return 0;
  bool block = (flags & SMTO_BLOCK) != 0;
  bool abortIfHung = (flags & SMTO_ABORTIFHUNG) != 0;
  // A time-out of 0 does not limit the wait.
  ULONGLONG limit = timeoutMs == 0 ? user32::kNoTimeout : timeoutMs;
  if (hwnd == HWND_BROADCAST) {
    if (message == WM_SETTINGCHANGE) user32::NoteSettingChange(lParam);
    user32::SendToTopLevelWindows(message, wParam, lParam, block, abortIfHung, limit, data);
    return TRUE;
  }
  SendOutcome outcome = user32::SendToWindow(hwnd, message, wParam, lParam, block, abortIfHung, limit, data);
  if (!outcome.answered) return FailWith(outcome.error, LRESULT{0});
  if (result != nullptr) *result = static_cast<DWORD_PTR>(outcome.result);
  return TRUE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    platform::VerifierFail("GetMessageW without a MSG to fill");
    return FailWith(ERROR_INVALID_PARAMETER, -1);
  }
  if (!CheckFilterWindow(hwnd, "GetMessageW")) return -1;
  user32::RetrieveMessage(hwnd, filterMin, filterMax, true, true, msg);
  user32::CallThreadHooks(WH_GETMESSAGE, HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(msg));
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (msg == nullptr) {
    platform::VerifierFail("PeekMessageW without a MSG to fill");
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  constexpr UINT kQueueStatusOptions = PM_QS_INPUT | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE;
  if ((removeMessage & ~(PM_REMOVE | PM_NOYIELD | kQueueStatusOptions)) != 0) {
    platform::VerifierFail("PeekMessageW with options it does not know");
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (!CheckFilterWindow(hwnd, "PeekMessageW")) return FALSE;
  bool remove = (removeMessage & PM_REMOVE) != 0;
  const UINT kinds = (removeMessage & kQueueStatusOptions) >> 16;
  if (!user32::RetrieveMessage(hwnd, filterMin, filterMax, remove, false, msg, kinds)) return FALSE;
  user32::CallThreadHooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure of a live timer of this thread is called: a WM_TIMER posted by anyone else
    // must not choose code to run here.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (NtUserIsTimerProcedure(msg->hwnd, msg->wParam, proc) != ERROR_SUCCESS) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(platform::PlatformClock::MonotonicMilliseconds()));
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  if (!user32::IsWindowHandle(msg->hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
  if (!user32::IsOwnThread(msg->hwnd)) return FailWith(ERROR_WINDOW_OF_OTHER_THREAD, LRESULT{0});
  return user32::CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

VOID WINAPI PostQuitMessage(INT exitCode) { NtUserPostMessage(UserPostQuit, 0, 0, static_cast<WPARAM>(exitCode), 0); }

UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) return FailWith(ERROR_INVALID_PARAMETER, 0u);
  size_t length = platform::TextLength(name, platform::win32::user32::AtomTable::kMaxNameLength + 1);
  if (length > platform::win32::user32::AtomTable::kMaxNameLength) return FailWith(ERROR_INVALID_PARAMETER, 0u);
  std::u16string copy(name, length);
  UINT id = 0;
  NTSTATUS error = NtUserRegisterMessage(copy.c_str(), &id);
  return error == ERROR_SUCCESS ? id : FailWith(static_cast<DWORD>(error), 0u);
}
}
