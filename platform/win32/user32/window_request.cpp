#include "window_request.h"

#include <cstring>

#include "call_failure.h"
#include "window.h"
#include "window_activation.h"
#include "window_position.h"
#include "window_station_client.h"

namespace platform::win32::user32 {

bool SendWindowRequest(HWND hwnd, const WindowRequest& request, LRESULT* answer) {
  CarriedData data{&request, sizeof request, UserDataPlain};
  SendOutcome outcome = SendToWindow(hwnd, kWindowRequestMessage, 0, 0, false, false, kNoTimeout, data);
  if (!outcome.answered) return FailWith(outcome.error, false);
  *answer = outcome.result;
  return true;
}

LRESULT ServeWindowRequest(HWND hwnd, const void* data, size_t size) {
  WindowRequest r;
  if (data == nullptr || size != sizeof r || !IsOwnThread(hwnd)) return 0;
  std::memcpy(&r, data, sizeof r);
  switch (r.kind) {
    case WindowRequestKind::Position:
      return SetWindowPos(hwnd, r.insertAfter, r.x, r.y, r.cx, r.cy, r.flags);
    case WindowRequestKind::Show:
      return ShowWindow(hwnd, r.command);
    case WindowRequestKind::SetLong:
      return SetWindowLongPtrW(hwnd, r.index, r.value);
    case WindowRequestKind::Activate:
      // The asking thread passed the foreground lock already.
      return TakeForeground(hwnd);
    case WindowRequestKind::DeactivateThread:
      DeactivateThread(r.other, r.thread);
      return TRUE;
  }
  return 0;
}

}  // namespace platform::win32::user32
