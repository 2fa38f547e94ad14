#include "monitors.h"

#include <algorithm>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "desktop_parameter_calls.h"
#include "display_state.h"
#include "window.h"
#include "window_geometry.h"

using namespace platform::win32::user32;

namespace {

LONGLONG OverlapArea(const RECT& a, const RECT& b) {
  const LONG w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const LONG h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? static_cast<LONGLONG>(w) * h : 0;
}

// How far `r` lies from `monitor` (0 when they meet), squared.
LONGLONG DistanceSquared(const RECT& monitor, const RECT& r) {
  const LONGLONG dx = r.right <= monitor.left ? monitor.left - r.right + 1 : r.left >= monitor.right ? r.left - monitor.right + 1 : 0;
  const LONGLONG dy = r.bottom <= monitor.top ? monitor.top - r.bottom + 1 : r.top >= monitor.bottom ? r.top - monitor.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

HMONITOR MonitorFor(const RECT& r, DWORD flags) {
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  if (state == nullptr) return nullptr;
  const std::vector<const USER_DISPLAY_MONITOR*> monitors = DesktopMonitors(*state);
  const USER_DISPLAY_MONITOR* best = nullptr;
  LONGLONG bestArea = 0;
  for (const USER_DISPLAY_MONITOR* m : monitors) {
    const LONGLONG area = OverlapArea(DesktopRectOf(m->now), r);
    if (area > bestArea) {
      best = m;
      bestArea = area;
    }
  }
  if (best != nullptr) return MonitorHandleOf(*best);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  for (const USER_DISPLAY_MONITOR* m : monitors) {
    if (flags == MONITOR_DEFAULTTOPRIMARY && IsPrimary(*m)) return MonitorHandleOf(*m);
    if (flags == MONITOR_DEFAULTTONEAREST &&
        (best == nullptr || DistanceSquared(DesktopRectOf(m->now), r) < DistanceSquared(DesktopRectOf(best->now), r)))
      best = m;
  }
  return best != nullptr ? MonitorHandleOf(*best) : nullptr;
}

RECT WorkAreaOf(const USER_DISPLAY_MONITOR& m) {
  USER_DESKTOP_PARAMETERS parameters{};
  if (IsPrimary(m) && NtUserDesktopParameters(nullptr, &parameters) == ERROR_SUCCESS) return parameters.workArea;
  return DesktopRectOf(m.now);
}

}  // namespace

BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (proc == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  if (state == nullptr) return FailWith(ERROR_GEN_FAILURE, FALSE);
  for (const USER_DISPLAY_MONITOR* m : DesktopMonitors(*state)) {
    RECT r = DesktopRectOf(m->now);
    if (clip != nullptr) {
      RECT met{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
               std::min(r.bottom, clip->bottom)};
      if (met.left >= met.right || met.top >= met.bottom) continue;
      r = met;
    }
    if (!proc(MonitorHandleOf(*m), nullptr, &r, data)) break;
  }
  return TRUE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (info == nullptr || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW)))
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  const USER_DISPLAY_MONITOR* m = state != nullptr ? MonitorOfHandle(*state, monitor) : nullptr;
  if (m == nullptr) return FailWith(ERROR_INVALID_MONITOR_HANDLE, FALSE);
  info->rcMonitor = DesktopRectOf(m->now);
  info->rcWork = WorkAreaOf(*m);
  info->dwFlags = IsPrimary(*m) ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = reinterpret_cast<LPMONITORINFOEXW>(info);
    platform::CopyText(ex->szDevice, std::size(ex->szDevice),
                       platform::TextView(m->gdiDeviceName, std::size(m->gdiDeviceName)));
  }
  return TRUE;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
  return MonitorFor(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (rect == nullptr) return FailWith(ERROR_INVALID_PARAMETER, static_cast<HMONITOR>(nullptr));
  // An empty rectangle is looked up by its corner.
  RECT r = *rect;
  if (r.right <= r.left) r.right = r.left + 1;
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  return MonitorFor(r, flags);
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HMONITOR>(nullptr));
  return MonitorFromRect(&r, flags);
}
