#include "display_state.h"

#include <set>

#include "../../base/text_format.h"
#include "../../base/utf16_text.h"
#include "../../base/winerror.h"

namespace platform::win32::user32 {
namespace {

// What HMONITOR values start from: the source id follows.
constexpr ULONG_PTR kMonitorHandleBase = 0x4D0000;

}  // namespace

std::unique_ptr<USER_DISPLAY_STATE> ReadDisplayState() {
  auto state = std::make_unique<USER_DISPLAY_STATE>();
  if (NtUserDisplayState(state.get()) != ERROR_SUCCESS) return nullptr;
  return state;
}

DWORD ChangeDisplay(const USER_DISPLAY_CHANGE& change) { return static_cast<DWORD>(NtUserChangeDisplay(&change)); }

RECT DesktopRectOf(const USER_DISPLAY_PLACEMENT& p) {
  if (p.active == 0) return RECT{};
  const bool turned = p.rotation == 2 || p.rotation == 4;
  const LONG w = turned ? p.mode.height : p.mode.width;
  const LONG h = turned ? p.mode.width : p.mode.height;
  return RECT{p.position.x, p.position.y, p.position.x + w, p.position.y + h};
}

bool IsMirror(const USER_DISPLAY_MONITOR& m) { return (m.flags & UserMonitorMirror) != 0; }
bool IsPrimary(const USER_DISPLAY_MONITOR& m) { return (m.flags & UserMonitorPrimary) != 0; }
bool OnDesktop(const USER_DISPLAY_MONITOR& m) { return m.now.active != 0 && !IsMirror(m); }

std::u16string MonitorDevicePath(const USER_DISPLAY_MONITOR& m) {
  return MonitorInterfacePath(TextView(m.hardwareId, std::size(m.hardwareId)), TextView(m.instanceId, std::size(m.instanceId)));
}

std::u16string MonitorDeviceId(const USER_DISPLAY_MONITOR& m) {
  return u"MONITOR\\" + std::u16string(TextView(m.hardwareId, std::size(m.hardwareId))) +
         FormatWide(u"\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\%04lu", m.targetId % 10000);
}

std::u16string MonitorNameFromEdid(const USER_DISPLAY_MONITOR& m) {
  if (m.edidLength < 128) return {};
  for (ULONG d = 54; d + 18 <= 126; d += 18) {
    const BYTE* block = m.edid + d;
    if (block[0] != 0 || block[1] != 0 || block[3] != 0xFC) continue;
    std::u16string name;
    for (int i = 5; i < 18 && block[i] != 0x0A; ++i) name.push_back(static_cast<char16_t>(block[i]));
    while (!name.empty() && name.back() == u' ') name.pop_back();
    return name;
  }
  return {};
}

std::vector<const USER_DISPLAY_MONITOR*> DesktopMonitors(const USER_DISPLAY_STATE& state) {
  std::vector<const USER_DISPLAY_MONITOR*> monitors;
  std::set<ULONG> sources;
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    const USER_DISPLAY_MONITOR& m = state.monitors[i];
    if (OnDesktop(m) && sources.insert(m.now.sourceId).second) monitors.push_back(&m);
  }
  return monitors;
}

HMONITOR MonitorHandleOf(const USER_DISPLAY_MONITOR& m) {
  return reinterpret_cast<HMONITOR>(kMonitorHandleBase + m.now.sourceId);
}

const USER_DISPLAY_MONITOR* MonitorOfHandle(const USER_DISPLAY_STATE& state, HMONITOR monitor) {
  for (const USER_DISPLAY_MONITOR* m : DesktopMonitors(state)) {
    if (MonitorHandleOf(*m) == monitor) return m;
  }
  return nullptr;
}

}  // namespace platform::win32::user32
