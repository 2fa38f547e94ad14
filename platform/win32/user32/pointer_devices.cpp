#include "pointer_devices.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "../../base/winerror.h"
#include "../kernel32/builtin_modules.h"
#include "call_failure.h"
#include "display_state.h"
#include "input_calls.h"
#include "monitors.h"
#include "window_geometry.h"

namespace platform::win32::user32 {
namespace {

std::vector<USER_TOUCH_ARGS> TouchScreens() {
  std::vector<USER_TOUCH_ARGS> screens;
  for (ULONG i = 0;; ++i) {
    USER_TOUCH_ARGS in{};
    USER_TOUCH_ARGS out{};
    in.index = i;
    if (NtUserTouchScreen(UserTouchDevice, &in, &out) != ERROR_SUCCESS) break;
    screens.push_back(out);
  }
  return screens;
}

bool FindScreen(HANDLE device, USER_TOUCH_ARGS* found) {
  for (const USER_TOUCH_ARGS& t : TouchScreens())
    if (reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(t.handle)) == device) {
      *found = t;
      return true;
    }
  return false;
}

struct OrdinalExport {
  OrdinalExport() {
    RegisterBuiltinOrdinal(u"user32.dll", 2532,
                           reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&NtUserSetDisplayMapping)));
  }
} ordinalExport;

}  // namespace

void NoteSettingChange(LPARAM text) {
  if (text == 0) return;
  if (std::u16string_view(reinterpret_cast<LPCWSTR>(text)) != kDigitizerMappingChanged) return;
  USER_TOUCH_ARGS none{};
  USER_TOUCH_ARGS out{};
  NtUserTouchScreen(UserTouchReadMappings, &none, &out);
}

}  // namespace platform::win32::user32

using platform::win32::user32::FailWith;

extern "C" {

BOOL WINAPI GetPointerDevices(UINT32* deviceCount, POINTER_DEVICE_INFO* pointerDevices) {
  if (deviceCount == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<USER_TOUCH_ARGS> screens = platform::win32::user32::TouchScreens();
  UINT32 room = *deviceCount;
  *deviceCount = static_cast<UINT32>(screens.size());
  if (pointerDevices == nullptr) return TRUE;
  if (room < screens.size()) return FailWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
  for (size_t i = 0; i < screens.size(); ++i) {
    POINTER_DEVICE_INFO& info = pointerDevices[i];
    info = POINTER_DEVICE_INFO{};
    info.device = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(screens[i].handle));
    info.pointerDeviceType = POINTER_DEVICE_TYPE_TOUCH;
    info.monitor = MonitorFromRect(&screens[i].area, MONITOR_DEFAULTTOPRIMARY);
    info.startingCursorId = static_cast<ULONG>(i * 256);
    info.maxActiveContacts = static_cast<USHORT>(screens[i].maxContacts);
    std::copy(std::begin(screens[i].product), std::end(screens[i].product), info.productString);
  }
  return TRUE;
}

BOOL WINAPI GetPointerDeviceRects(HANDLE device, RECT* pointerDeviceRect, RECT* displayRect) {
  USER_TOUCH_ARGS screen{};
  if (!platform::win32::user32::FindScreen(device, &screen)) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (pointerDeviceRect != nullptr) *pointerDeviceRect = screen.logical;
  if (displayRect != nullptr) *displayRect = screen.area;
  return TRUE;
}

BOOL WINAPI NtUserSetDisplayMapping(HANDLE device, HMONITOR monitor) {
  USER_TOUCH_ARGS screen{};
  std::unique_ptr<USER_DISPLAY_STATE> state = platform::win32::user32::ReadDisplayState();
  const USER_DISPLAY_MONITOR* target =
      state != nullptr ? platform::win32::user32::MonitorOfHandle(*state, monitor) : nullptr;
  if (target == nullptr || !platform::win32::user32::FindScreen(device, &screen))
    return FailWith(ERROR_INVALID_HANDLE, FALSE);
  screen.targetId = target->targetId;
  USER_TOUCH_ARGS out{};
  DWORD error = NtUserTouchScreen(UserTouchMap, &screen, &out);
  if (error != ERROR_SUCCESS) return FailWith(error, FALSE);
  return TRUE;
}

}  // extern "C"
