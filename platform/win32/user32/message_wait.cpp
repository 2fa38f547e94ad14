#include "message_wait.h"

#include <vector>

#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "../kernel32/kernel_object_handle.h"
#include "../kernel32/last_error.h"
#include "../kernel32/synchronization.h"
#include "../kernel32/time_services.h"
#include "call_failure.h"
#include "window_station_calls.h"

namespace {

using platform::win32::user32::FailWith;

// The event the window station sets on every change of the calling thread's queue, attached for
// the length of one wait.
class QueueWatch {
 public:
  QueueWatch() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~QueueWatch() {
    if (event_ == nullptr) return;
    USER_WAKE_STATE ignored{};
    NtUserWatchQueue(nullptr, 0, &ignored);
    CloseHandle(event_);
  }
  QueueWatch(const QueueWatch&) = delete;
  QueueWatch& operator=(const QueueWatch&) = delete;

  HANDLE Event() const { return event_; }

  // Clears the event, then (re)attaches it and reads what the queue holds: a change after the
  // look sets the event again.
  bool Look(UINT kinds, USER_WAKE_STATE* state) {
    if (!ResetEvent(event_)) return false;
    HANDLE kernelEvent = platform::win32::KernelObjectHandle::KernelHandleOf(event_);
    return NtUserWatchQueue(kernelEvent, kinds, state) == ERROR_SUCCESS;
  }

 private:
  HANDLE event_;
};

bool CheckWaitArguments(DWORD count, const HANDLE* handles, DWORD wakeMask, DWORD flags) {
  if ((flags & (MWMO_WAITALL | MWMO_ALERTABLE)) != 0) {
    platform::VerifierFail("MsgWaitForMultipleObjectsEx: waiting for all objects, or alertably, is not provided");
    return false;
  }
  if ((flags & ~MWMO_INPUTAVAILABLE) != 0 || (wakeMask & ~QS_ALLINPUT) != 0) return false;
  return count < MAXIMUM_WAIT_OBJECTS && (count == 0 || handles != nullptr);
}

// Milliseconds to wait next: what is left of the caller's time, cut at the next due timer.
DWORD NextWaitMs(DWORD milliseconds, ULONGLONG deadline, const USER_WAKE_STATE& state) {
  DWORD left = INFINITE;
  if (milliseconds != INFINITE) {
    const ULONGLONG now = GetTickCount64();
    left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  }
  return state.timerDueMs < left ? state.timerDueMs : left;
}

}  // namespace

extern "C" {

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags) {
  if (!CheckWaitArguments(count, handles, wakeMask, flags)) return FailWith(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  QueueWatch watch;
  if (watch.Event() == nullptr) return WAIT_FAILED;
  std::vector<HANDLE> waited(handles, handles + count);
  waited.push_back(watch.Event());
  const ULONGLONG deadline = milliseconds == INFINITE ? 0 : GetTickCount64() + milliseconds;
  for (;;) {
    USER_WAKE_STATE state{};
    if (!watch.Look(wakeMask, &state)) return FailWith(ERROR_INVALID_HANDLE, WAIT_FAILED);
    if (state.ready != 0) return WAIT_OBJECT_0 + count;
    const DWORD waitMs = NextWaitMs(milliseconds, deadline, state);
    const DWORD woken = WaitForMultipleObjects(count + 1, waited.data(), FALSE, waitMs);
    if (woken == WAIT_OBJECT_0 + count) continue;  // the queue changed: look again
    if (woken == WAIT_TIMEOUT) {
      if (milliseconds != INFINITE && GetTickCount64() >= deadline) return WAIT_TIMEOUT;
      continue;  // a timer came due
    }
    return woken;
  }
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

}  // extern "C"
