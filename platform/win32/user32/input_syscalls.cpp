// The station's system calls of input as the kernel runs them (input_calls.h), and the kernel
// process's own entry into the input queue (input_injection.h).
#include <algorithm>
#include <iterator>

#include "../../base/winerror.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process.h"
#include "hook_calls.h"
#include "input_calls.h"
#include "input_injection.h"
#include "touch_screen_input.h"
#include "window_station.h"

using platform::win32::user32::WindowStation;

namespace {

WindowStation& Station() { return WindowStation::OfComputer(); }
NTSTATUS Result(DWORD error) { return static_cast<NTSTATUS>(error); }
DWORD CallerProcessId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

}  // namespace

namespace platform::win32::user32 {

ULONGLONG InjectInput(const std::vector<INPUT>& events) { return Station().InjectInput(events.data(), events.size(), 0); }

void DeliverRawInput(const std::u16string& device, ULONG type, const void* record, ULONG size) {
  Station().DeliverRawInput(device, type, record, size);
}

bool WaitInputFinished(ULONGLONG sequence, ULONGLONG realTimeoutMs) {
  return Station().WaitInputFinished(sequence, realTimeoutMs);
}

ULONGLONG InputFinishedCount() { return Station().InputFinishedCount(); }

void SetLowLevelHookTimeout(ULONGLONG ms) { Station().SetLowLevelHookTimeout(ms); }

ShownPointer ShownCursor() {
  USER_CURSOR_ARGS out{};
  Station().Cursor(UserCursorInfo, USER_CURSOR_ARGS{}, &out);
  return ShownPointer{out.cursor, out.point, (out.flags & CURSOR_SHOWING) != 0};
}

std::vector<FlashRequest> FlashRequests() { return Station().FlashRequests(); }

}  // namespace platform::win32::user32

extern "C" {

NTSTATUS NtUserSendInput(const INPUT* inputs, ULONG count, ULONG* accepted) {
  if (inputs == nullptr && count != 0) return Result(ERROR_INVALID_PARAMETER);
  ULONG usable = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (inputs[i].type == INPUT_MOUSE || inputs[i].type == INPUT_KEYBOARD) ++usable;
  }
  Station().InjectInput(inputs, count, CallerProcessId());
  *accepted = usable;
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserKeyState(ULONG kind, ULONG vk, SHORT* state) {
  if (vk > 0xFF) return Result(ERROR_INVALID_PARAMETER);
  return Result(Station().KeyState(kind, static_cast<BYTE>(vk), state));
}

NTSTATUS NtUserKeyboardState(ULONG set, BYTE* keys) { return Result(Station().KeyboardState(set != 0, keys)); }

NTSTATUS NtUserCursor(ULONG operation, const USER_CURSOR_ARGS* in, USER_CURSOR_ARGS* out) {
  return Result(Station().Cursor(operation, *in, out));
}

NTSTATUS NtUserTouchScreen(ULONG operation, const USER_TOUCH_ARGS* in, USER_TOUCH_ARGS* out) {
  switch (operation) {
    case UserTouchDevice: {
      std::vector<platform::win32::user32::TouchScreenInfo> screens = platform::win32::user32::TouchScreens();
      if (in->index >= screens.size()) return Result(ERROR_NO_MORE_ITEMS);
      const platform::win32::user32::TouchScreenInfo& t = screens[in->index];
      *out = USER_TOUCH_ARGS{};
      out->index = in->index;
      out->handle = t.handle;
      out->logical = t.logical;
      out->area = t.area;
      out->maxContacts = t.maxContacts;
      size_t n = std::min(t.product.size(), std::size(out->product) - 1);
      std::copy_n(t.product.begin(), n, out->product);
      std::copy_n(t.link.begin(), std::min(t.link.size(), std::size(out->link) - 1), out->link);
      return Result(ERROR_SUCCESS);
    }
    case UserTouchMap:
      return Result(platform::win32::user32::MapTouchScreenToMonitor(in->handle, in->targetId) ? ERROR_SUCCESS
                                                                                               : ERROR_INVALID_HANDLE);
    case UserTouchReadMappings: platform::win32::user32::ReadDigitizerMappings(); return Result(ERROR_SUCCESS);
    default: return Result(ERROR_INVALID_PARAMETER);
  }
}

NTSTATUS NtUserCapture(ULONG set, HWND hwnd, HWND* previous) {
  return Result(Station().Capture(set != 0, hwnd, previous));
}

NTSTATUS NtUserWindowFromPoint(const USER_POINT_QUERY* query, HWND* found) {
  return Result(Station().WindowFromPoint(*query, found));
}

NTSTATUS NtUserTrackMouse(const TRACKMOUSEEVENT* in, TRACKMOUSEEVENT* out) {
  return Result(Station().TrackMouse(*in, out));
}

NTSTATUS NtUserInputSetting(ULONG which, ULONG set, ULONG value, ULONG* current) {
  return Result(Station().InputSetting(which, set != 0, value, current));
}

NTSTATUS NtUserForeground(ULONG operation, HWND hwnd, DWORD value, ULONG* answer) {
  return Result(Station().Foreground(operation, hwnd, value, answer));
}

NTSTATUS NtUserRegisterRawInput(const RAWINPUTDEVICE* devices, ULONG count) {
  if (devices == nullptr && count != 0) return Result(ERROR_INVALID_PARAMETER);
  return Result(Station().RegisterRawInput(devices, count));
}

NTSTATUS NtUserRawInputData(HRAWINPUT handle, USER_RAW_INPUT* out) {
  if (out == nullptr) return Result(ERROR_INVALID_PARAMETER);
  return Result(Station().RawInputData(handle, out));
}

NTSTATUS NtUserAttachThreadInput(DWORD from, DWORD to, ULONG attach) {
  return Result(Station().AttachThreadInput(from, to, attach != 0));
}

NTSTATUS NtUserHook(ULONG operation, const USER_HOOK_ARGS* in, USER_HOOK_ARGS* out) {
  return Result(Station().Hook(operation, *in, out));
}

NTSTATUS NtUserHotKey(ULONG operation, HWND hwnd, INT id, UINT modifiers, UINT vk) {
  return Result(Station().HotKey(operation, hwnd, id, modifiers, vk));
}
}
