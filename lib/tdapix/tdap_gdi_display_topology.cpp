#include "tdap_gdi_display_topology.h"

#include <cstring>
#include <mutex>
#include <new>

#include <strsafe.h>

#include "tdap_gdi_display_path.h"
#include "tdap_library.h"
#include "tdbus_ioctl.h"

namespace {

constexpr DWORD kSetFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
constexpr ULONG kMirrorIdFlag = 0x100;

struct TopologySettings {
  std::mutex lock;
  bool read = false;
  UINT commitVersion = 2;
  UINT dirtyDelay = 0;
  UINT taskBarDelay = 800;
};

TopologySettings& Settings() {
  static TopologySettings settings;
  return settings;
}

void ReadSettingsOnce(UINT& version, UINT& dirtyDelay, UINT& taskBarDelay) {
  TopologySettings& s = Settings();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.read) {
    const WCHAR* file = tdap::SettingsPath();
    s.commitVersion = GetPrivateProfileIntW(u"topology", u"CommitVersion", 2, file);
    s.dirtyDelay = GetPrivateProfileIntW(u"topology", u"DirtyDisplaySettingDelay", 0, file);
    s.taskBarDelay = GetPrivateProfileIntW(u"topology", u"PrimaryTaskBarDelay", 800, file);
    s.read = true;
  }
  version = s.commitVersion;
  dirtyDelay = s.dirtyDelay;
  taskBarDelay = s.taskBarDelay;
}

bool IsMirror(DWORD stateFlags) { return (stateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0; }

// The n of "\\.\DISPLAYn" (or "\\.\DISPLAYVn" for a mirroring driver).
ULONG GdiNumberOf(const WCHAR* name, bool mirror) {
  const WCHAR* prefix = mirror ? u"\\\\.\\DISPLAYV" : u"\\\\.\\DISPLAY";
  size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (name[i] != prefix[i]) return 0;
  }
  ULONG number = 0;
  for (const WCHAR* c = name + i; *c >= u'0' && *c <= u'9'; ++c) number = number * 10 + static_cast<ULONG>(*c - u'0');
  return number;
}

struct PathValues {
  ITandorGdiDisplayPath* path;
  DEVMODEW mode;
  DWORD flags;
  LONG associated;
  bool active() const { return (flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0; }
  bool mirror() const { return IsMirror(flags); }
  bool atOrigin() const { return mode.dmPosition.x == 0 && mode.dmPosition.y == 0; }
  bool primary() const { return active() && atOrigin() && !mirror(); }
};

class CTandorGdiDisplayTopology : public CTandorDisplayTopology {
 public:
  HRESULT Init(const WCHAR* devicePath, const TdapRemoteDisplaySlot* slots, ULONG count) {
    if (devicePath != nullptr) StringCchCopyW(m_devicePath, 260, devicePath);
    ReadSettingsOnce(m_commitVersion, m_dirtyDelay, m_taskBarDelay);
    m_slots.assign(slots, slots + (slots != nullptr ? count : 0));
    return InitBase(slots, count);
  }

  HRESULT STDMETHODCALLTYPE Refresh() override {
    EnterCriticalSection(&m_lock);
    const std::vector<TdapGdiDisplayRecord::Queried> queried = Query();
    HRESULT hr = S_OK;
    // Only what the query fills is compared: an unchanged system rebuilds nothing.
    if (!SameQueries(queried)) {
      ReleaseObjects();
      m_current.assign(queried.size(), TdapGdiDisplayRecord{});
      for (size_t i = 0; i < queried.size(); ++i) m_current[i].queried = queried[i];
      hr = BuildObjects();
      if (FAILED(hr)) {
        ReleaseObjects();
        m_current.clear();
      }
    }
    LeaveCriticalSection(&m_lock);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Commit() override {
    HANDLE process = GetCurrentProcess();
    HANDLE thread = GetCurrentThread();
    const DWORD priorityClass = GetPriorityClass(process);
    const int priority = GetThreadPriority(thread);
    const bool raiseClass = priorityClass < HIGH_PRIORITY_CLASS;
    const bool raiseThread = priority < THREAD_PRIORITY_TIME_CRITICAL;
    if (raiseClass) SetPriorityClass(process, HIGH_PRIORITY_CLASS);
    if (raiseThread) SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    EnterCriticalSection(&m_lock);
    const HRESULT hr = m_commitVersion == 1 ? CommitV1() : CommitV2();
    LeaveCriticalSection(&m_lock);
    if (raiseThread) SetThreadPriority(thread, priority);
    if (raiseClass) SetPriorityClass(process, priorityClass);
    return hr;
  }

 private:
  std::vector<TdapGdiDisplayRecord::Queried> Query() {
    std::vector<TdapGdiDisplayRecord::Queried> records;
    for (DWORD i = 0;; ++i) {
      DISPLAY_DEVICEW device{};
      device.cb = sizeof(device);
      if (!EnumDisplayDevicesW(nullptr, i, &device, 0)) break;
      TdapGdiDisplayRecord::Queried record{};
      std::memcpy(record.deviceName, device.DeviceName, sizeof(record.deviceName));
      std::memcpy(record.deviceString, device.DeviceString, sizeof(record.deviceString));
      std::memcpy(record.deviceId, device.DeviceID, sizeof(record.deviceId));
      std::memcpy(record.deviceKey, device.DeviceKey, sizeof(record.deviceKey));
      record.stateFlags = device.StateFlags;
      records.push_back(record);
    }
    return records;
  }

  bool SameQueries(const std::vector<TdapGdiDisplayRecord::Queried>& queried) const {
    if (queried.size() != m_current.size() || m_paths.empty()) return false;
    for (size_t i = 0; i < queried.size(); ++i) {
      if (std::memcmp(&queried[i], &m_current[i].queried, sizeof(queried[i])) != 0) return false;
    }
    return true;
  }

  HRESULT BuildObjects() {
    const TdapGdiDisplayRecord* primary = nullptr;
    for (TdapGdiDisplayRecord& record : m_current) {
      const DWORD flags = record.queried.stateFlags;
      if ((flags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0 && primary == nullptr) primary = &record;
      record.included = (flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
      const LONG associated = AssociatedDisplayId(record);
      if (associated != -1) {
        for (const TdapRemoteDisplay& remote : m_remotes) {
          if (remote.linkDisplayNumber != associated) continue;
          // A duplicate only of the peer's primary monitor, the one at its origin.
          if (!IsMirror(flags) || (remote.x == 0 && remote.y == 0)) {
            record.remote = &remote;
            record.associatedId = associated;
            record.included = true;
          }
          break;
        }
      }
      if (record.included) record.displayNumber = GdiNumberOf(record.queried.deviceName, IsMirror(flags));
    }
    if (primary == nullptr) return E_FAIL;
    for (size_t i = 0; i < m_current.size(); ++i) {
      TdapGdiDisplayRecord& record = m_current[i];
      if (!record.included) continue;
      const bool mirror = IsMirror(record.queried.stateFlags);
      if (record.remote == nullptr) {
        record.sourceId = record.targetId = record.displayNumber | (mirror ? kMirrorIdFlag : 0);
      } else {
        record.sourceId = mirror ? primary->displayNumber : record.displayNumber;
        record.targetId = static_cast<ULONG>(record.associatedId) | kTdapRemoteTargetBase;
      }
      ITandorGdiDisplayPath* path = nullptr;
      const HRESULT hr = CreateGdiDisplayPath(&path, this, static_cast<ULONG>(m_paths.size()), static_cast<ULONG>(i),
                                              &record);
      if (FAILED(hr)) return hr;
      m_paths.push_back(path);
    }
    return S_OK;
  }

  // The link display number its outside display client wrote under the device's key, or -1.
  static LONG AssociatedDisplayId(const TdapGdiDisplayRecord& record) {
    const WCHAR* key = record.queried.deviceKey;
    if (key[0] == 0) return -1;
    const WCHAR* system = nullptr;
    for (const WCHAR* c = key; *c != 0 && system == nullptr; ++c) {
      static const char kSystem[] = "SYSTEM\\";
      size_t i = 0;
      for (; kSystem[i] != 0; ++i) {
        WCHAR upper = c[i];
        if (upper >= u'a' && upper <= u'z') upper = static_cast<WCHAR>(upper - u'a' + u'A');
        if (upper != static_cast<WCHAR>(kSystem[i])) break;
      }
      if (kSystem[i] == 0) system = c;
    }
    if (system == nullptr) return -1;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, system, 0, KEY_READ, &opened) != ERROR_SUCCESS) return -1;
    DWORD value = 0, size = sizeof(value), type = 0;
    const WCHAR* name = IsMirror(record.queried.stateFlags) ? u"KQ_Mirror_DeviceNO" : u"KQ_Extend_DeviceNO";
    const bool found = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                           ERROR_SUCCESS &&
                       type == REG_DWORD;
    RegCloseKey(opened);
    return found ? static_cast<LONG>(value) : -1;
  }

  // Tells the link display's client whether it duplicates (1) or extends (0), and its rotation.
  void SetDisplayParams(LONG number, ULONG value, ULONG rotation) {
    if (m_devicePath[0] == 0) return;
    WCHAR path[300] = {};
    if (FAILED(StringCchPrintfW(path, 300, u"%s\\DISP%02ld", m_devicePath, static_cast<long>(number)))) return;
    HANDLE display = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (display == INVALID_HANDLE_VALUE) return;
    DWORD returned = 0;
    DeviceIoControl(display, IOCTL_TDBUS_SET_DISPLAY_PARAM, &value, sizeof(value), nullptr, 0, &returned, nullptr);
    DeviceIoControl(display, IOCTL_TDBUS_SET_ROTATION, &rotation, sizeof(rotation), nullptr, 0, &returned, nullptr);
    CloseHandle(display);
  }

  std::vector<PathValues> Values() {
    std::vector<PathValues> values;
    for (ITandorDisplayPath* path : m_paths) {
      auto* gdi = static_cast<ITandorGdiDisplayPath*>(path);
      PathValues v{gdi, {}, gdi->GetStateFlags(), gdi->GetAssociatedId()};
      gdi->GetDevMode(&v.mode);
      values.push_back(v);
    }
    return values;
  }

  void TellClient(const PathValues& v) {
    if (v.associated != -1) SetDisplayParams(v.associated, v.mirror() ? 1 : 0, 0);
  }

  static LONG Change(ITandorGdiDisplayPath* path, const DEVMODEW* values, DWORD fields, DWORD flags) {
    WCHAR name[32] = {};
    path->GetDeviceName(name, 32);
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    mode.dmFields = fields;
    if (values != nullptr) {
      mode.dmPosition = values->dmPosition;
      mode.dmBitsPerPel = values->dmBitsPerPel;
      mode.dmPelsWidth = values->dmPelsWidth;
      mode.dmPelsHeight = values->dmPelsHeight;
      mode.dmDisplayFrequency = values->dmDisplayFrequency;
    }
    return ChangeDisplaySettingsExW(name, &mode, nullptr, flags, nullptr);
  }
  static void ApplyChanges() { ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr); }
  static void Repaint() {
    InvalidateRect(nullptr, nullptr, FALSE);
    InvalidateRect(nullptr, nullptr, TRUE);
  }
  // A size of 0 falls back to 1024 x 768; depth and rate to 32 and 60 when 0.
  static DEVMODEW WithDefaults(DEVMODEW mode, bool defaultSize) {
    if (defaultSize && (mode.dmPelsWidth == 0 || mode.dmPelsHeight == 0)) {
      mode.dmPelsWidth = 1024;
      mode.dmPelsHeight = 768;
    }
    if (mode.dmBitsPerPel == 0) mode.dmBitsPerPel = 32;
    if (mode.dmDisplayFrequency == 0) mode.dmDisplayFrequency = 60;
    return mode;
  }

  HRESULT CommitV1() {
    const std::vector<PathValues> values = Values();
    bool set = false;
    for (const PathValues& v : values) {
      if (!v.primary()) continue;
      TellClient(v);
      DEVMODEW mode = WithDefaults(v.mode, true);
      mode.dmPosition = POINTL{0, 0};
      Change(v.path, &mode, kSetFields, CDS_UPDATEREGISTRY | CDS_RESET);
      set = true;
      break;
    }
    if (set) ApplyChanges();
    for (const PathValues& v : values) {
      const bool detach = v.active() ? !v.atOrigin() : (v.mirror() || v.path->IsRemoteDisplay());
      if (detach) Change(v.path, nullptr, kSetFields, CDS_UPDATEREGISTRY | CDS_RESET);
    }
    set = false;
    for (const PathValues& v : values) {
      if (!v.active() || v.primary() || !v.path->GetDriverFlag()) continue;
      TellClient(v);
      DEVMODEW mode = WithDefaults(v.mode, true);
      Change(v.path, &mode, kSetFields, CDS_UPDATEREGISTRY | CDS_NORESET);
      set = true;
    }
    if (set) ApplyChanges();
    set = SetMirrors(values);
    if (set) ApplyChanges();
    Repaint();
    return S_OK;
  }

  bool SetMirrors(const std::vector<PathValues>& values) {
    bool set = false;
    for (const PathValues& v : values) {
      if (!v.active() || !v.mirror()) continue;
      Change(v.path, &v.mode, kSetFields, CDS_UPDATEREGISTRY | CDS_NORESET);
      set = true;
    }
    return set;
  }

  // The live counterpart (same GDI display number): whether it is active, and whether it also
  // holds these values already.
  struct Counterpart {
    bool active = false;
    bool holds = false;
  };
  static Counterpart LiveCounterpart(ITandorDisplayTopology* live, const PathValues& v) {
    Counterpart found;
    ITandorDisplayPath* counterpart = nullptr;
    if (FAILED(live->FindPath(&counterpart, static_cast<ULONG>(v.path->GetDisplayNumber()), 0,
                              kTdapFindPathByDisplayNumber))) {
      return found;
    }
    DEVMODEW now{};
    static_cast<ITandorGdiDisplayPath*>(counterpart)->GetDevMode(&now);
    found.active = counterpart->IsActive() != FALSE;
    found.holds = found.active && now.dmPelsWidth == v.mode.dmPelsWidth && now.dmPelsHeight == v.mode.dmPelsHeight &&
                  now.dmBitsPerPel == v.mode.dmBitsPerPel && now.dmDisplayFrequency == v.mode.dmDisplayFrequency &&
                  now.dmPosition.x == v.mode.dmPosition.x && now.dmPosition.y == v.mode.dmPosition.y;
    counterpart->Release();
    return found;
  }

  void Delay(UINT ms) {
    if (ms != 0) Sleep(ms);
  }

  HRESULT CommitV2() {
    ITandorDisplayTopology* live = nullptr;
    HRESULT hr = CreateGdiDisplayTopology(&live, m_devicePath, m_slots.data(), static_cast<ULONG>(m_slots.size()));
    if (FAILED(hr)) return hr;
    std::vector<PathValues> values = Values();
    for (PathValues& v : values) v.mode = WithDefaults(v.mode, false);
    for (const PathValues& v : values) {
      if (!v.primary() || v.mode.dmPelsWidth == 0 || v.mode.dmPelsHeight == 0 || LiveCounterpart(live, v).holds) continue;
      TellClient(v);
      DEVMODEW mode = v.mode;
      mode.dmPosition = POINTL{0, 0};
      Change(v.path, &mode, kSetFields, CDS_UPDATEREGISTRY | CDS_RESET);
      ApplyChanges();
      Delay(m_dirtyDelay);
      live->Refresh();
      break;
    }
    bool detached = false;
    for (const PathValues& v : values) {
      if (!LiveCounterpart(live, v).active || v.primary()) continue;
      Change(v.path, nullptr, kSetFields | DM_DISPLAYFLAGS, CDS_UPDATEREGISTRY | CDS_RESET);
      detached = true;
    }
    if (detached) {
      const UINT delay = m_dirtyDelay > m_taskBarDelay ? m_dirtyDelay : m_taskBarDelay;
      if (m_paths.size() > 1) Delay(delay);
      live->Refresh();
    }
    bool set = false;
    for (const PathValues& v : values) {
      if (!v.active() || v.primary() || !v.path->GetDriverFlag()) continue;
      if (v.mode.dmPelsWidth == 0 || v.mode.dmPelsHeight == 0) continue;
      if (!v.mirror() && LiveCounterpart(live, v).holds) continue;
      TellClient(v);
      Change(v.path, &v.mode, kSetFields, CDS_UPDATEREGISTRY | CDS_NORESET);
      set = true;
    }
    if (set) {
      ApplyChanges();
      Delay(m_dirtyDelay);
    }
    if (SetMirrors(values) || (detached && !set)) ApplyChanges();
    Repaint();
    live->Release();
    return S_OK;
  }

  WCHAR m_devicePath[260] = {};
  std::vector<TdapRemoteDisplaySlot> m_slots;
  std::vector<TdapGdiDisplayRecord> m_current;
  UINT m_commitVersion = 2, m_dirtyDelay = 0, m_taskBarDelay = 800;
};

}  // namespace

HRESULT CreateGdiDisplayTopology(ITandorDisplayTopology** out, const WCHAR* devicePath,
                                 const TdapRemoteDisplaySlot* slots, ULONG count) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorGdiDisplayTopology(), IID_ITandorDisplayTopology,
                        reinterpret_cast<void**>(out), [&](CTandorGdiDisplayTopology* topology) {
                          return topology->Init(devicePath, slots, count);
                        });
}

namespace tdap {

void ForgetTopologySettings() {
  std::lock_guard<std::mutex> hold(Settings().lock);
  Settings().read = false;
}

}  // namespace tdap
