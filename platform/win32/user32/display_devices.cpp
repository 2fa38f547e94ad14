#include "display_devices.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/text_format.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "display_devices_control.h"
#include "display_state.h"
#include "../kernel32/priorities.h"
#include "../kernel32/synchronization.h"
#include "../kernel32/threads.h"

using namespace platform::win32::user32;
using platform::CompareTextInsensitive;
using platform::CopyText;
using platform::FormatWide;
using platform::TextView;

namespace {

constexpr size_t kDeviceNameLimit = 32;
constexpr size_t kRecordedCallLimit = 1000;

struct CallRecord {
  std::mutex lock;
  std::deque<DisplaySettingsCall> calls;
};

CallRecord& Calls() {
  static CallRecord record;
  return record;
}

void RecordChange(LPCWSTR device, const DEVMODEW* devMode, DWORD flags) {
  DisplaySettingsCall call;
  if (device != nullptr) call.device = TextView(device, kDeviceNameLimit);
  if (devMode != nullptr) {
    call.fields = devMode->dmFields;
    call.position = devMode->dmPosition;
    call.width = devMode->dmPelsWidth;
    call.height = devMode->dmPelsHeight;
    call.bitsPerPixel = devMode->dmBitsPerPel;
    call.frequency = devMode->dmDisplayFrequency;
  }
  call.flags = flags;
  call.threadPriority = GetThreadPriority(GetCurrentThread());
  call.priorityClass = GetPriorityClass(GetCurrentProcess());
  std::lock_guard<std::mutex> hold(Calls().lock);
  Calls().calls.push_back(call);
  if (Calls().calls.size() > kRecordedCallLimit) Calls().calls.pop_front();
}

std::u16string_view Field(const WCHAR* text, size_t count) { return TextView(text, count); }

// The monitors whose output is the device `name` (the one that owns it first).
std::vector<const USER_DISPLAY_MONITOR*> OwnersOf(const USER_DISPLAY_STATE& state, std::u16string_view name) {
  std::vector<const USER_DISPLAY_MONITOR*> owners;
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    const USER_DISPLAY_MONITOR& m = state.monitors[i];
    if (CompareTextInsensitive(Field(m.ownDeviceName, std::size(m.ownDeviceName)), name) == 0) owners.push_back(&m);
  }
  return owners;
}

// The monitors the device `name` shows now: those on its source, or its own when it is detached.
std::vector<const USER_DISPLAY_MONITOR*> ShownBy(const USER_DISPLAY_STATE& state, std::u16string_view name) {
  std::vector<const USER_DISPLAY_MONITOR*> shown;
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    const USER_DISPLAY_MONITOR& m = state.monitors[i];
    const WCHAR* device = m.now.active != 0 ? m.gdiDeviceName : m.ownDeviceName;
    if (CompareTextInsensitive(Field(device, kDeviceNameLimit), name) == 0) shown.push_back(&m);
  }
  return shown;
}

const USER_DISPLAY_MONITOR* PrimaryOf(const USER_DISPLAY_STATE& state) {
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    if (IsPrimary(state.monitors[i])) return &state.monitors[i];
  }
  return nullptr;
}

// A device shows its own source when it is attached to the desktop.
bool Attached(const USER_DISPLAY_MONITOR& m) { return m.now.active != 0 && (IsMirror(m) || m.now.sourceId == m.output); }

void FillAdapterEntry(const USER_DISPLAY_STATE& state, const USER_DISPLAY_MONITOR& m, DISPLAY_DEVICEW* out) {
  CopyText(out->DeviceName, std::size(out->DeviceName), Field(m.ownDeviceName, std::size(m.ownDeviceName)));
  const USER_DISPLAY_ADAPTER* adapter = m.adapter < state.adapterCount ? &state.adapters[m.adapter] : nullptr;
  const std::u16string name =
      IsMirror(m) ? u"Korvel Tech. Display Driver." : adapter != nullptr ? std::u16string(Field(adapter->name, 128)) : u"";
  CopyText(out->DeviceString, std::size(out->DeviceString), name);
  out->StateFlags = (Attached(m) ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0) |
                    (IsPrimary(m) && Attached(m) ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0) |
                    (IsMirror(m) ? DISPLAY_DEVICE_MIRRORING_DRIVER : 0);
  if (adapter != nullptr && !IsMirror(m)) {
    CopyText(out->DeviceID, std::size(out->DeviceID),
             FormatWide(u"PCI\\VEN_%04X&DEV_%04X&SUBSYS_00000000&REV_00", adapter->pciVendorId, adapter->pciDeviceId));
  }
  CopyText(out->DeviceKey, std::size(out->DeviceKey), Field(m.deviceKey, std::size(m.deviceKey)));
}

void FillMonitorEntry(std::u16string_view device, size_t index, const USER_DISPLAY_MONITOR& m, DWORD flags,
                      DISPLAY_DEVICEW* out) {
  CopyText(out->DeviceName, std::size(out->DeviceName), std::u16string(device) + FormatWide(u"\\Monitor%lu", static_cast<ULONG>(index)));
  std::u16string name = MonitorNameFromEdid(m);
  CopyText(out->DeviceString, std::size(out->DeviceString), name.empty() ? u"Generic PnP Monitor" : name);
  out->StateFlags = m.now.active != 0 ? DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED : DISPLAY_DEVICE_ATTACHED;
  const std::u16string id = (flags & EDD_GET_DEVICE_INTERFACE_NAME) != 0 ? MonitorDevicePath(m) : MonitorDeviceId(m);
  CopyText(out->DeviceID, std::size(out->DeviceID), id);
  CopyText(out->DeviceKey, std::size(out->DeviceKey),
           u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\" +
               MonitorDeviceId(m).substr(MonitorDeviceId(m).size() - 4));
}

// The device named, or the primary's for none; null when there is no such device.
const USER_DISPLAY_MONITOR* DeviceOwner(const USER_DISPLAY_STATE& state, LPCWSTR device) {
  if (device == nullptr) return PrimaryOf(state);
  std::vector<const USER_DISPLAY_MONITOR*> owners = OwnersOf(state, TextView(device, kDeviceNameLimit));
  return owners.empty() ? nullptr : owners.front();
}

void FillMode(const USER_DISPLAY_MODE& mode, DEVMODEW* dm) {
  dm->dmFields |= DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_DISPLAYFLAGS;
  dm->dmBitsPerPel = mode.bitsPerPixel;
  dm->dmPelsWidth = static_cast<DWORD>(mode.width);
  dm->dmPelsHeight = static_cast<DWORD>(mode.height);
  dm->dmDisplayFrequency = mode.frequency;
}

// Current or registry settings: the desktop size (turned), position and orientation, all zero
// for a device that is not on the desktop.
void FillPlacement(const USER_DISPLAY_PLACEMENT& p, DEVMODEW* dm) {
  dm->dmFields |= DM_POSITION | DM_DISPLAYORIENTATION;
  if (p.active == 0) {
    FillMode(USER_DISPLAY_MODE{0, 0, 0, 0}, dm);
    return;
  }
  const RECT r = DesktopRectOf(p);
  FillMode(USER_DISPLAY_MODE{r.right - r.left, r.bottom - r.top, p.mode.bitsPerPixel, p.mode.frequency}, dm);
  dm->dmPosition = POINTL{p.position.x, p.position.y};
  dm->dmDisplayOrientation = p.rotation >= 1 && p.rotation <= 4 ? p.rotation - 1 : DMDO_DEFAULT;
}

bool SameSize(const USER_DISPLAY_MODE& a, LONG width, LONG height, ULONG bits) {
  return a.width == width && a.height == height && a.bitsPerPixel == bits;
}

// The monitor's mode with that size and depth at `frequency` (0 or 1: its current one if it has
// it, else any); false when it has none.
bool FindMode(const USER_DISPLAY_MONITOR& m, LONG width, LONG height, ULONG bits, ULONG frequency,
              USER_DISPLAY_MODE* found) {
  const bool anyRate = frequency <= 1;
  const ULONG wanted = anyRate ? m.now.mode.frequency : frequency;
  const USER_DISPLAY_MODE* fallback = nullptr;
  for (ULONG i = 0; i < m.modeCount; ++i) {
    const USER_DISPLAY_MODE& mode = m.modes[i];
    if (!SameSize(mode, width, height, bits)) continue;
    if (mode.frequency == wanted) {
      *found = mode;
      return true;
    }
    if (anyRate && fallback == nullptr) fallback = &mode;
  }
  if (fallback != nullptr) *found = *fallback;
  return fallback != nullptr;
}

LONG RightOfDesktop(const USER_DISPLAY_STATE& state) {
  LONG right = 0;
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    if (OnDesktop(state.monitors[i])) right = std::max(right, DesktopRectOf(state.monitors[i].now).right);
  }
  return right;
}

// The placement `dm` asks for the device of `owner` (starting from where it is now); a
// DISP_CHANGE_ code other than DISP_CHANGE_SUCCESSFUL when it cannot be.
LONG PlacementFor(const USER_DISPLAY_STATE& state, const USER_DISPLAY_MONITOR& owner, const DEVMODEW& dm,
                  bool setPrimary, USER_DISPLAY_PLACEMENT* out) {
  USER_DISPLAY_PLACEMENT p = owner.now.active != 0 ? owner.now : owner.registry;
  const bool attached = Attached(owner);
  if (p.active == 0) p = USER_DISPLAY_PLACEMENT{owner.targetId, 0, owner.output, owner.preferred, POINT{0, 0}, 1};
  const RECT desk = DesktopRectOf(p.active != 0 ? p : USER_DISPLAY_PLACEMENT{});
  LONG width = (dm.dmFields & DM_PELSWIDTH) != 0 ? static_cast<LONG>(dm.dmPelsWidth) : desk.right - desk.left;
  LONG height = (dm.dmFields & DM_PELSHEIGHT) != 0 ? static_cast<LONG>(dm.dmPelsHeight) : desk.bottom - desk.top;
  if ((dm.dmFields & (DM_PELSWIDTH | DM_PELSHEIGHT)) == (DM_PELSWIDTH | DM_PELSHEIGHT) && width == 0 && height == 0) {
    // Detached from the desktop.
    if (setPrimary) return DISP_CHANGE_BADPARAM;
    p.active = 0;
    *out = p;
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (!attached && p.active == 0) {
    width = (dm.dmFields & DM_PELSWIDTH) != 0 ? width : owner.preferred.width;
    height = (dm.dmFields & DM_PELSHEIGHT) != 0 ? height : owner.preferred.height;
  }
  ULONG rotation = p.rotation;
  if ((dm.dmFields & DM_DISPLAYORIENTATION) != 0) {
    if (dm.dmDisplayOrientation > DMDO_270) return DISP_CHANGE_BADPARAM;
    rotation = dm.dmDisplayOrientation + 1;
  }
  // The desktop size of a turned monitor is its mode's turned.
  if (rotation == 2 || rotation == 4) std::swap(width, height);
  ULONG bits = (dm.dmFields & DM_BITSPERPEL) != 0 && dm.dmBitsPerPel != 0 ? dm.dmBitsPerPel : p.mode.bitsPerPixel;
  ULONG frequency = (dm.dmFields & DM_DISPLAYFREQUENCY) != 0 ? dm.dmDisplayFrequency : 0;
  USER_DISPLAY_MODE mode{};
  if (!FindMode(owner, width, height, bits, frequency, &mode)) return DISP_CHANGE_BADMODE;
  p.mode = mode;
  p.rotation = rotation;
  if ((dm.dmFields & DM_POSITION) != 0) p.position = POINT{dm.dmPosition.x, dm.dmPosition.y};
  else if (!attached) p.position = POINT{RightOfDesktop(state), 0};
  if (!attached && !IsMirror(owner)) p.sourceId = owner.output;  // attaching extends the desktop
  p.active = 1;
  *out = p;
  return DISP_CHANGE_SUCCESSFUL;
}

LONG DispChangeOf(DWORD error) {
  if (error == ERROR_SUCCESS) return DISP_CHANGE_SUCCESSFUL;
  return DISP_CHANGE_FAILED;
}

}  // namespace

BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW displayDevice, DWORD flags) {
  if (displayDevice == nullptr || displayDevice->cb < offsetof(DISPLAY_DEVICEW, DeviceID))
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  if (state == nullptr) return FALSE;
  DISPLAY_DEVICEW entry{};
  if (device == nullptr) {
    if (index >= state->monitorCount) return FALSE;
    FillAdapterEntry(*state, state->monitors[index], &entry);
  } else {
    std::u16string_view name = TextView(device, kDeviceNameLimit);
    std::vector<const USER_DISPLAY_MONITOR*> shown = ShownBy(*state, name);
    if (index >= shown.size()) return FALSE;
    FillMonitorEntry(OwnersOf(*state, name).empty() ? name : Field(OwnersOf(*state, name).front()->ownDeviceName, kDeviceNameLimit),
                     index, *shown[index], flags, &entry);
  }
  const DWORD cb = std::min<DWORD>(displayDevice->cb, sizeof(DISPLAY_DEVICEW));
  entry.cb = displayDevice->cb;
  std::memcpy(displayDevice, &entry, cb);
  return TRUE;
}

BOOL WINAPI EnumDisplaySettingsW(LPCWSTR device, DWORD modeNumber, LPDEVMODEW devMode) {
  return EnumDisplaySettingsExW(device, modeNumber, devMode, 0);
}

BOOL WINAPI EnumDisplaySettingsExW(LPCWSTR device, DWORD modeNumber, LPDEVMODEW devMode, DWORD) {
  if (devMode == nullptr || devMode->dmSize < offsetof(DEVMODEW, dmICMMethod)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  const USER_DISPLAY_MONITOR* owner = state != nullptr ? DeviceOwner(*state, device) : nullptr;
  if (owner == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  DEVMODEW dm{};
  CopyText(dm.dmDeviceName, std::size(dm.dmDeviceName), u"TD Display Driver");
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmLogPixels = 96;
  if (modeNumber == ENUM_CURRENT_SETTINGS) {
    FillPlacement(Attached(*owner) ? owner->now : USER_DISPLAY_PLACEMENT{}, &dm);
  } else if (modeNumber == ENUM_REGISTRY_SETTINGS) {
    FillPlacement(owner->registry, &dm);
  } else {
    if (modeNumber >= owner->modeCount) return FALSE;
    FillMode(owner->modes[modeNumber], &dm);
  }
  const WORD size = std::min<WORD>(devMode->dmSize, sizeof(DEVMODEW));
  const WORD extra = devMode->dmDriverExtra;
  dm.dmSize = devMode->dmSize;
  dm.dmDriverExtra = extra;
  std::memcpy(devMode, &dm, size);
  return TRUE;
}

LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR device, LPDEVMODEW devMode, HWND, DWORD flags, LPVOID) {
  RecordChange(device, devMode, flags);
  if ((flags & CDS_NORESET) != 0 && (flags & CDS_UPDATEREGISTRY) == 0) return DISP_CHANGE_BADFLAGS;
  USER_DISPLAY_CHANGE change{};
  if (devMode == nullptr) {
    // What the registry holds for every device takes effect.
    if ((flags & CDS_TEST) != 0) return DISP_CHANGE_SUCCESSFUL;
    change.kind = UserDisplayApplyRegistry;
    return DispChangeOf(ChangeDisplay(change));
  }
  if (devMode->dmSize < offsetof(DEVMODEW, dmICMMethod)) return DISP_CHANGE_BADPARAM;
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  if (state == nullptr) return DISP_CHANGE_FAILED;
  const USER_DISPLAY_MONITOR* owner = DeviceOwner(*state, device);
  if (owner == nullptr) return DISP_CHANGE_BADPARAM;
  USER_DISPLAY_PLACEMENT placement{};
  const bool setPrimary = (flags & CDS_SET_PRIMARY) != 0;
  LONG result = PlacementFor(*state, *owner, *devMode, setPrimary, &placement);
  if (result != DISP_CHANGE_SUCCESSFUL) return result;
  // Every monitor on the device's source goes with it.
  for (const USER_DISPLAY_MONITOR* m : ShownBy(*state, Field(owner->ownDeviceName, kDeviceNameLimit))) {
    if (change.count == USER_DISPLAY_MONITOR_LIMIT) break;
    USER_DISPLAY_PLACEMENT p = placement;
    p.targetId = m->targetId;
    p.rotation = m == owner ? placement.rotation : m->now.rotation;
    change.placements[change.count++] = p;
  }
  if (change.count == 0) change.placements[change.count++] = placement;
  if (setPrimary) {
    // Everything moves so that this device is at (0, 0).
    const POINT shift = placement.position;
    for (ULONG i = 0; i < state->monitorCount && change.count < USER_DISPLAY_MONITOR_LIMIT; ++i) {
      const USER_DISPLAY_MONITOR& m = state->monitors[i];
      bool named = false;
      for (ULONG j = 0; j < change.count; ++j) named = named || change.placements[j].targetId == m.targetId;
      if (!named) change.placements[change.count++] = m.now;
    }
    for (ULONG j = 0; j < change.count; ++j) {
      USER_DISPLAY_PLACEMENT& p = change.placements[j];
      p.position = POINT{p.position.x - shift.x, p.position.y - shift.y};
    }
  }
  if ((flags & CDS_TEST) != 0) {
    change.kind = UserDisplayApply;
    change.options = UserDisplayTestOnly;
    return DispChangeOf(ChangeDisplay(change));
  }
  if ((flags & CDS_NORESET) != 0) {
    change.kind = UserDisplayWriteRegistry;
    return DispChangeOf(ChangeDisplay(change));
  }
  change.kind = UserDisplayApply;
  change.options = (flags & CDS_UPDATEREGISTRY) != 0 ? ULONG{UserDisplaySaveToRegistry} : 0u;
  return DispChangeOf(ChangeDisplay(change));
}

LONG WINAPI ChangeDisplaySettingsW(LPDEVMODEW devMode, DWORD flags) {
  return ChangeDisplaySettingsExW(nullptr, devMode, nullptr, flags, nullptr);
}

namespace platform::win32::user32 {

std::vector<DisplaySettingsCall> TakeDisplaySettingsCalls() {
  std::lock_guard<std::mutex> hold(Calls().lock);
  std::vector<DisplaySettingsCall> taken(Calls().calls.begin(), Calls().calls.end());
  Calls().calls.clear();
  return taken;
}

}  // namespace platform::win32::user32
