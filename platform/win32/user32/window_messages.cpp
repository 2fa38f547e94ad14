#include "window_messages.h"

#include <cstring>
#include <string>

#include "../../base/platform_clock.h"
#include "../../base/utf16_text.h"
#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "../kernel32/thread_identity.h"
#include "call_failure.h"
#include "window_station.h"

using platform::win32::user32::DataCopier;
using platform::win32::user32::MessageDataCopy;
using platform::win32::user32::MessageFilter;
using platform::win32::user32::SendOutcome;
using platform::win32::user32::FailWith;
using platform::win32::user32::WindowStation;

namespace {

WindowStation& Station() { return WindowStation::OfComputer(); }

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// Messages whose parameters point into the sender's memory: they can only be sent.
bool IsSendOnly(UINT message) {
  switch (message) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_COPYDATA:
      return true;
    default:
      return false;
  }
}

// The receiver's copy of a COPYDATASTRUCT and its data, in one block; lpData points into it.
DataCopier CopyDataCopier(const COPYDATASTRUCT* source) {
  return [source] {
    auto copy = std::make_unique<MessageDataCopy>(nullptr, sizeof(COPYDATASTRUCT) + source->cbData);
    COPYDATASTRUCT header = *source;
    if (source->lpData != nullptr) {
      header.lpData = copy->Data() + sizeof(COPYDATASTRUCT);
      std::memcpy(header.lpData, source->lpData, source->cbData);
    }
    std::memcpy(copy->Data(), &header, sizeof header);
    return copy;
  };
}

// Works out what travels by value; false (last error set) when the parameters are unusable.
bool CopierFor(UINT message, LPARAM lParam, DataCopier* copier) {
  if (message != WM_COPYDATA) return true;
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (cds == nullptr || (cds->cbData > 0 && cds->lpData == nullptr)) return FailWith(ERROR_INVALID_PARAMETER, false);
  *copier = CopyDataCopier(cds);
  return true;
}

// The window filter of a retrieval must be null, -1 or a window of the calling thread.
bool CheckFilterWindow(HWND hwnd, const char* caller) {
  if (hwnd == nullptr || hwnd == kThreadMessagesOnly) return true;
  if (!Station().IsWindow(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, false);
  if (!Station().IsOwnThread(hwnd)) {
    platform::VerifierFail(std::string(caller) + " filters on a window of another thread; no message for it can ever arrive here");
    return FailWith(ERROR_WINDOW_OF_OTHER_THREAD, false);
  }
  return true;
}

}  // namespace

extern "C" {

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsSendOnly(message)) return FailWith(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  if (hwnd == HWND_BROADCAST) {
    Station().PostToTopLevelWindows(message, wParam, lParam);
    return TRUE;
  }
  DWORD error = ERROR_SUCCESS;
  if (hwnd == nullptr) {
    Station().CurrentQueue();
    error = Station().PostToThread(GetCurrentThreadId(), message, wParam, lParam);
  } else {
    error = Station().PostToWindow(hwnd, message, wParam, lParam);
  }
  return error == ERROR_SUCCESS ? TRUE : FailWith(error, FALSE);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsSendOnly(message)) return FailWith(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  DWORD error = Station().PostToThread(threadId, message, wParam, lParam);
  return error == ERROR_SUCCESS ? TRUE : FailWith(error, FALSE);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DataCopier copier;
  if (!CopierFor(message, lParam, &copier)) return 0;
  if (hwnd == HWND_BROADCAST) {
    Station().SendToTopLevelWindows(message, wParam, lParam, false, false, WindowStation::kNoTimeout, copier);
    return 1;
  }
  SendOutcome outcome = Station().Send(hwnd, message, wParam, lParam, false, false, WindowStation::kNoTimeout, copier);
  return outcome.answered ? outcome.result : FailWith(outcome.error, LRESULT{0});
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  if ((flags & ~(SMTO_BLOCK | SMTO_ABORTIFHUNG)) != 0) return FailWith(ERROR_INVALID_PARAMETER, LRESULT{0});
  DataCopier copier;
  if (!CopierFor(message, lParam, &copier)) return 0;
  bool block = (flags & SMTO_BLOCK) != 0;
  bool abortIfHung = (flags & SMTO_ABORTIFHUNG) != 0;
  // A time-out of 0 does not limit the wait.
  ULONGLONG limit = timeoutMs == 0 ? WindowStation::kNoTimeout : timeoutMs;
  if (hwnd == HWND_BROADCAST) {
    Station().SendToTopLevelWindows(message, wParam, lParam, block, abortIfHung, limit, copier);
    return TRUE;
  }
  SendOutcome outcome = Station().Send(hwnd, message, wParam, lParam, block, abortIfHung, limit, copier);
  if (!outcome.answered) return FailWith(outcome.error, LRESULT{0});
  if (result != nullptr) *result = static_cast<DWORD_PTR>(outcome.result);
  return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    platform::VerifierFail("GetMessageW without a MSG to fill");
    return FailWith(ERROR_INVALID_PARAMETER, -1);
  }
  if (!CheckFilterWindow(hwnd, "GetMessageW")) return -1;
  Station().Retrieve(MessageFilter{hwnd, filterMin, filterMax}, true, true, msg);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (msg == nullptr) {
    platform::VerifierFail("PeekMessageW without a MSG to fill");
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  if ((removeMessage & ~(PM_REMOVE | PM_NOYIELD)) != 0) {
    platform::VerifierFail("PeekMessageW queue-status options are not provided");
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (!CheckFilterWindow(hwnd, "PeekMessageW")) return FALSE;
  bool remove = (removeMessage & PM_REMOVE) != 0;
  return Station().Retrieve(MessageFilter{hwnd, filterMin, filterMax}, remove, false, msg) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  // Character messages come from keyboard input, which no window here receives: nothing is ever
  // translated.
  (void)msg;
  return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure of a live timer of this thread is called: a WM_TIMER posted by anyone else
    // must not choose code to run here.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (!Station().IsTimerProcedure(msg->hwnd, msg->wParam, proc)) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(platform::PlatformClock::MonotonicMilliseconds()));
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  if (!Station().IsWindow(msg->hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
  if (!Station().IsOwnThread(msg->hwnd)) return FailWith(ERROR_WINDOW_OF_OTHER_THREAD, LRESULT{0});
  return Station().CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

VOID PostQuitMessage(INT exitCode) { Station().PostQuit(exitCode); }

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) return FailWith(ERROR_INVALID_PARAMETER, 0u);
  size_t length = platform::TextLength(name, platform::win32::user32::AtomTable::kMaxNameLength + 1);
  if (length > platform::win32::user32::AtomTable::kMaxNameLength) return FailWith(ERROR_INVALID_PARAMETER, 0u);
  UINT id = Station().RegisterMessage(std::u16string_view(name, length));
  return id != 0 ? id : FailWith(ERROR_NOT_ENOUGH_MEMORY, 0u);
}
}
