#include "display_config.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/text_format.h"
#include "../../base/winerror.h"
#include "display_state.h"

using namespace platform::win32::user32;
using platform::CopyText;

namespace {

// Blanking of the timings the model's monitors signal: 160 pixels and 30 lines.
constexpr UINT32 kHorizontalBlank = 160;
constexpr UINT32 kVerticalBlank = 30;
constexpr UINT32 kVideoStandardOther = 255;

struct Configuration {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

LUID AdapterLuid(const USER_DISPLAY_STATE& state, const USER_DISPLAY_MONITOR& m) {
  return m.adapter < state.adapterCount ? state.adapters[m.adapter].luid : LUID{};
}

bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

DISPLAYCONFIG_VIDEO_SIGNAL_INFO SignalOf(const USER_DISPLAY_MODE& mode) {
  DISPLAYCONFIG_VIDEO_SIGNAL_INFO s{};
  const UINT32 totalWidth = static_cast<UINT32>(mode.width) + kHorizontalBlank;
  const UINT32 totalHeight = static_cast<UINT32>(mode.height) + kVerticalBlank;
  s.pixelRate = static_cast<UINT64>(totalWidth) * totalHeight * mode.frequency;
  s.hSyncFreq = DISPLAYCONFIG_RATIONAL{totalHeight * mode.frequency, 1};
  s.vSyncFreq = DISPLAYCONFIG_RATIONAL{mode.frequency, 1};
  s.activeSize = DISPLAYCONFIG_2DREGION{static_cast<UINT32>(mode.width), static_cast<UINT32>(mode.height)};
  s.totalSize = DISPLAYCONFIG_2DREGION{totalWidth, totalHeight};
  s.videoStandard = kVideoStandardOther;
  s.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
  return s;
}

UINT32 PixelFormatOf(ULONG bits) {
  switch (bits) {
    case 8: return DISPLAYCONFIG_PIXELFORMAT_8BPP;
    case 16: return DISPLAYCONFIG_PIXELFORMAT_16BPP;
    case 24: return DISPLAYCONFIG_PIXELFORMAT_24BPP;
    default: return DISPLAYCONFIG_PIXELFORMAT_32BPP;
  }
}

ULONG BitsOf(UINT32 format) {
  switch (format) {
    case DISPLAYCONFIG_PIXELFORMAT_8BPP: return 8;
    case DISPLAYCONFIG_PIXELFORMAT_16BPP: return 16;
    case DISPLAYCONFIG_PIXELFORMAT_24BPP: return 24;
    case DISPLAYCONFIG_PIXELFORMAT_32BPP: return 32;
    default: return 0;
  }
}

UINT32 TechnologyOf(const USER_DISPLAY_MONITOR& m) {
  return (m.flags & UserMonitorExternal) != 0 ? DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL
                                             : DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI;
}

DISPLAYCONFIG_PATH_INFO PathOf(const USER_DISPLAY_STATE& state, const USER_DISPLAY_MONITOR& m, bool active) {
  DISPLAYCONFIG_PATH_INFO path{};
  const LUID luid = AdapterLuid(state, m);
  path.sourceInfo.adapterId = luid;
  path.sourceInfo.id = active ? m.now.sourceId : m.output;
  path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
  path.sourceInfo.statusFlags = active ? DISPLAYCONFIG_SOURCE_IN_USE : 0;
  DISPLAYCONFIG_PATH_TARGET_INFO& t = path.targetInfo;
  t.adapterId = luid;
  t.id = m.targetId;
  t.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
  t.outputTechnology = TechnologyOf(m);
  t.rotation = active ? m.now.rotation : DISPLAYCONFIG_ROTATION_IDENTITY;
  t.scaling = DISPLAYCONFIG_SCALING_IDENTITY;
  t.refreshRate = active ? DISPLAYCONFIG_RATIONAL{m.now.mode.frequency, 1} : DISPLAYCONFIG_RATIONAL{};
  t.scanLineOrdering = active ? DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE : 0;
  t.targetAvailable = TRUE;
  t.statusFlags = active ? DISPLAYCONFIG_TARGET_IN_USE : 0;
  path.flags = active ? DISPLAYCONFIG_PATH_ACTIVE : 0;
  return path;
}

Configuration ConfigurationOf(const USER_DISPLAY_STATE& state, bool allPaths) {
  Configuration c;
  std::map<ULONG, UINT32> sourceModes;  // by source id
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    const USER_DISPLAY_MONITOR& m = state.monitors[i];
    if (!OnDesktop(m)) continue;
    DISPLAYCONFIG_PATH_INFO path = PathOf(state, m, true);
    auto source = sourceModes.find(m.now.sourceId);
    if (source == sourceModes.end()) {
      DISPLAYCONFIG_MODE_INFO mode{};
      mode.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
      mode.id = m.now.sourceId;
      mode.adapterId = path.sourceInfo.adapterId;
      const RECT r = DesktopRectOf(m.now);
      mode.sourceMode = DISPLAYCONFIG_SOURCE_MODE{static_cast<UINT32>(r.right - r.left), static_cast<UINT32>(r.bottom - r.top),
                                                  PixelFormatOf(m.now.mode.bitsPerPixel), POINTL{r.left, r.top}};
      source = sourceModes.emplace(m.now.sourceId, static_cast<UINT32>(c.modes.size())).first;
      c.modes.push_back(mode);
    }
    path.sourceInfo.modeInfoIdx = source->second;
    DISPLAYCONFIG_MODE_INFO target{};
    target.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
    target.id = m.targetId;
    target.adapterId = path.targetInfo.adapterId;
    target.targetMode.targetVideoSignalInfo = SignalOf(m.now.mode);
    path.targetInfo.modeInfoIdx = static_cast<UINT32>(c.modes.size());
    c.modes.push_back(target);
    c.paths.push_back(path);
  }
  if (allPaths) {
    for (ULONG i = 0; i < state.monitorCount; ++i) {
      const USER_DISPLAY_MONITOR& m = state.monitors[i];
      if (!IsMirror(m) && m.now.active == 0) c.paths.push_back(PathOf(state, m, false));
    }
  }
  return c;
}

// The flags name exactly one of the three queries.
bool ValidQuery(UINT32 flags) {
  return flags == QDC_ALL_PATHS || flags == QDC_ONLY_ACTIVE_PATHS || flags == QDC_DATABASE_CURRENT;
}

const USER_DISPLAY_MONITOR* TargetOf(const USER_DISPLAY_STATE& state, const LUID& adapter, UINT32 id) {
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    const USER_DISPLAY_MONITOR& m = state.monitors[i];
    if (!IsMirror(m) && m.targetId == id && SameLuid(AdapterLuid(state, m), adapter)) return &m;
  }
  return nullptr;
}

const USER_DISPLAY_MONITOR* SourceOwner(const USER_DISPLAY_STATE& state, const LUID& adapter, UINT32 id) {
  for (ULONG i = 0; i < state.monitorCount; ++i) {
    const USER_DISPLAY_MONITOR& m = state.monitors[i];
    if (!IsMirror(m) && m.output == id && SameLuid(AdapterLuid(state, m), adapter)) return &m;
  }
  return nullptr;
}

LONG AdapterName(const USER_DISPLAY_STATE& state, DISPLAYCONFIG_ADAPTER_NAME* request) {
  for (ULONG i = 0; i < state.adapterCount; ++i) {
    const USER_DISPLAY_ADAPTER& a = state.adapters[i];
    if (!SameLuid(a.luid, request->header.adapterId)) continue;
    CopyText(request->adapterDevicePath, std::size(request->adapterDevicePath),
             platform::FormatWide(u"\\\\?\\PCI#VEN_%04X&DEV_%04X&SUBSYS_00000000&REV_00#4&%08lX&0&0010#"
                                  u"{5b45201d-f2f2-4f3b-85bb-30ff1f953599}",
                                  a.pciVendorId, a.pciDeviceId, a.luid.LowPart));
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_PARAMETER;
}

LONG TargetName(const USER_DISPLAY_MONITOR& m, DISPLAYCONFIG_TARGET_DEVICE_NAME* request) {
  const std::u16string name = MonitorNameFromEdid(m);
  request->flags = (name.empty() ? 0 : DISPLAYCONFIG_TARGET_FRIENDLY_NAME_FROM_EDID) |
                   (m.edidLength >= 12 ? DISPLAYCONFIG_TARGET_EDID_IDS_VALID : 0);
  request->outputTechnology = TechnologyOf(m);
  if (m.edidLength >= 12) {
    request->edidManufactureId = static_cast<UINT16>(m.edid[8] | m.edid[9] << 8);
    request->edidProductCodeId = static_cast<UINT16>(m.edid[10] | m.edid[11] << 8);
  }
  request->connectorInstance = 1;
  CopyText(request->monitorFriendlyDeviceName, std::size(request->monitorFriendlyDeviceName), name);
  CopyText(request->monitorDevicePath, std::size(request->monitorDevicePath), MonitorDevicePath(m));
  return ERROR_SUCCESS;
}

// ---- SetDisplayConfig with the caller's paths ----

// The frequency a path asks for: its target mode's vertical rate, else its refresh rate; 0 for
// none.
ULONG FrequencyOf(const DISPLAYCONFIG_PATH_INFO& path, UINT32 modeCount, const DISPLAYCONFIG_MODE_INFO* modes) {
  const UINT32 index = path.targetInfo.modeInfoIdx;
  if (index != DISPLAYCONFIG_PATH_MODE_IDX_INVALID && index < modeCount &&
      modes[index].infoType == DISPLAYCONFIG_MODE_INFO_TYPE_TARGET) {
    const DISPLAYCONFIG_RATIONAL& v = modes[index].targetMode.targetVideoSignalInfo.vSyncFreq;
    if (v.Denominator != 0) return (v.Numerator + v.Denominator / 2) / v.Denominator;
  }
  const DISPLAYCONFIG_RATIONAL& r = path.targetInfo.refreshRate;
  return r.Denominator != 0 ? (r.Numerator + r.Denominator / 2) / r.Denominator : 0;
}

bool ChooseMode(const USER_DISPLAY_MONITOR& m, LONG width, LONG height, ULONG bits, ULONG frequency, bool allowChanges,
                USER_DISPLAY_MODE* chosen) {
  const USER_DISPLAY_MODE* other = nullptr;
  const ULONG wanted = frequency != 0 ? frequency : m.now.mode.frequency;
  for (ULONG i = 0; i < m.modeCount; ++i) {
    const USER_DISPLAY_MODE& mode = m.modes[i];
    if (mode.width != width || mode.height != height || mode.bitsPerPixel != bits) continue;
    if (mode.frequency == wanted) {
      *chosen = mode;
      return true;
    }
    if (other == nullptr) other = &mode;
  }
  if (other == nullptr || (frequency != 0 && !allowChanges)) return false;
  *chosen = *other;
  return true;
}

// The placements the paths make (every monitor named: those without an active path off).
LONG PlacementsOf(const USER_DISPLAY_STATE& state, UINT32 pathCount, const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                  const DISPLAYCONFIG_MODE_INFO* modes, bool allowChanges, USER_DISPLAY_CHANGE* change) {
  for (ULONG i = 0; i < state.monitorCount && change->count < USER_DISPLAY_MONITOR_LIMIT; ++i) {
    const USER_DISPLAY_MONITOR& m = state.monitors[i];
    if (IsMirror(m)) continue;
    USER_DISPLAY_PLACEMENT off = m.now;
    off.active = 0;
    change->placements[change->count++] = off;
  }
  for (UINT32 i = 0; i < pathCount; ++i) {
    const DISPLAYCONFIG_PATH_INFO& path = paths[i];
    if ((path.flags & DISPLAYCONFIG_PATH_ACTIVE) == 0) continue;
    const USER_DISPLAY_MONITOR* m = TargetOf(state, path.targetInfo.adapterId, path.targetInfo.id);
    if (m == nullptr || SourceOwner(state, path.sourceInfo.adapterId, path.sourceInfo.id) == nullptr)
      return ERROR_INVALID_PARAMETER;
    const UINT32 index = path.sourceInfo.modeInfoIdx;
    if (index == DISPLAYCONFIG_PATH_MODE_IDX_INVALID || index >= modeCount ||
        modes[index].infoType != DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE)
      return ERROR_INVALID_PARAMETER;
    const DISPLAYCONFIG_SOURCE_MODE& source = modes[index].sourceMode;
    const UINT32 rotation = path.targetInfo.rotation != 0 ? path.targetInfo.rotation : m->now.rotation;
    if (rotation > DISPLAYCONFIG_ROTATION_ROTATE270) return ERROR_INVALID_PARAMETER;
    const bool turned = rotation == DISPLAYCONFIG_ROTATION_ROTATE90 || rotation == DISPLAYCONFIG_ROTATION_ROTATE270;
    const LONG width = static_cast<LONG>(turned ? source.height : source.width);
    const LONG height = static_cast<LONG>(turned ? source.width : source.height);
    const ULONG bits = BitsOf(source.pixelFormat);
    USER_DISPLAY_MODE mode{};
    if (bits == 0) return ERROR_INVALID_PARAMETER;
    if (!ChooseMode(*m, width, height, bits, FrequencyOf(path, modeCount, modes), allowChanges, &mode))
      return ERROR_BAD_CONFIGURATION;
    for (ULONG j = 0; j < change->count; ++j) {
      USER_DISPLAY_PLACEMENT& p = change->placements[j];
      if (p.targetId != m->targetId) continue;
      p = USER_DISPLAY_PLACEMENT{m->targetId, 1, path.sourceInfo.id, mode, POINT{source.position.x, source.position.y}, rotation};
    }
  }
  return ERROR_SUCCESS;
}

ULONG OptionsOf(UINT32 flags) {
  ULONG options = (flags & SDC_VALIDATE) != 0 ? ULONG{UserDisplayTestOnly} : 0u;
  if ((flags & SDC_SAVE_TO_DATABASE) != 0) options |= UserDisplaySaveToDatabase | UserDisplaySaveToRegistry;
  return options;
}

LONG ResultOf(DWORD error) { return error == ERROR_INVALID_PARAMETER ? ERROR_BAD_CONFIGURATION : static_cast<LONG>(error); }

}  // namespace

LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements, UINT32* numModeInfoArrayElements) {
  if (numPathArrayElements == nullptr || numModeInfoArrayElements == nullptr || !ValidQuery(flags))
    return ERROR_INVALID_PARAMETER;
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  if (state == nullptr) return ERROR_GEN_FAILURE;
  const Configuration c = ConfigurationOf(*state, flags == QDC_ALL_PATHS);
  *numPathArrayElements = static_cast<UINT32>(c.paths.size());
  *numModeInfoArrayElements = static_cast<UINT32>(c.modes.size());
  return ERROR_SUCCESS;
}

LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                        UINT32* numModeInfoArrayElements, DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                        DISPLAYCONFIG_TOPOLOGY_ID* currentTopologyId) {
  if (!ValidQuery(flags) || numPathArrayElements == nullptr || numModeInfoArrayElements == nullptr ||
      pathArray == nullptr || modeInfoArray == nullptr || (flags == QDC_DATABASE_CURRENT) != (currentTopologyId != nullptr))
    return ERROR_INVALID_PARAMETER;
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  if (state == nullptr) return ERROR_GEN_FAILURE;
  const Configuration c = ConfigurationOf(*state, flags == QDC_ALL_PATHS);
  if (*numPathArrayElements < c.paths.size() || *numModeInfoArrayElements < c.modes.size())
    return ERROR_INSUFFICIENT_BUFFER;
  std::copy(c.paths.begin(), c.paths.end(), pathArray);
  std::copy(c.modes.begin(), c.modes.end(), modeInfoArray);
  *numPathArrayElements = static_cast<UINT32>(c.paths.size());
  *numModeInfoArrayElements = static_cast<UINT32>(c.modes.size());
  if (currentTopologyId != nullptr) *currentTopologyId = state->topology;
  return ERROR_SUCCESS;
}

LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
  if (request == nullptr) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
  if (state == nullptr) return ERROR_GEN_FAILURE;
  switch (request->type) {
    case DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME: {
      if (request->size != sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
      const USER_DISPLAY_MONITOR* m = SourceOwner(*state, request->adapterId, request->id);
      if (m == nullptr) return ERROR_INVALID_PARAMETER;
      auto* name = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME*>(request);
      CopyText(name->viewGdiDeviceName, std::size(name->viewGdiDeviceName),
               platform::TextView(m->ownDeviceName, std::size(m->ownDeviceName)));
      return ERROR_SUCCESS;
    }
    case DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME: {
      if (request->size != sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME)) return ERROR_INVALID_PARAMETER;
      const USER_DISPLAY_MONITOR* m = TargetOf(*state, request->adapterId, request->id);
      if (m == nullptr) return ERROR_INVALID_PARAMETER;
      return TargetName(*m, reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(request));
    }
    case DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE: {
      if (request->size != sizeof(DISPLAYCONFIG_TARGET_PREFERRED_MODE)) return ERROR_INVALID_PARAMETER;
      const USER_DISPLAY_MONITOR* m = TargetOf(*state, request->adapterId, request->id);
      if (m == nullptr) return ERROR_INVALID_PARAMETER;
      auto* preferred = reinterpret_cast<DISPLAYCONFIG_TARGET_PREFERRED_MODE*>(request);
      preferred->width = static_cast<UINT32>(m->preferred.width);
      preferred->height = static_cast<UINT32>(m->preferred.height);
      preferred->targetMode.targetVideoSignalInfo = SignalOf(m->preferred);
      return ERROR_SUCCESS;
    }
    case DISPLAYCONFIG_DEVICE_INFO_GET_ADAPTER_NAME:
      if (request->size != sizeof(DISPLAYCONFIG_ADAPTER_NAME)) return ERROR_INVALID_PARAMETER;
      return AdapterName(*state, reinterpret_cast<DISPLAYCONFIG_ADAPTER_NAME*>(request));
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

LONG WINAPI SetDisplayConfig(UINT32 numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray, UINT32 numModeInfoArrayElements,
                      DISPLAYCONFIG_MODE_INFO* modeInfoArray, UINT32 flags) {
  const bool validate = (flags & SDC_VALIDATE) != 0, apply = (flags & SDC_APPLY) != 0;
  if (validate == apply) return ERROR_INVALID_PARAMETER;
  USER_DISPLAY_CHANGE change{};
  change.options = OptionsOf(flags);
  if ((flags & SDC_USE_SUPPLIED_DISPLAY_CONFIG) != 0) {
    if ((flags & SDC_USE_DATABASE_CURRENT) != 0 || numPathArrayElements == 0 || pathArray == nullptr ||
        (numModeInfoArrayElements != 0 && modeInfoArray == nullptr))
      return ERROR_INVALID_PARAMETER;
    std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
    if (state == nullptr) return ERROR_GEN_FAILURE;
    LONG error = PlacementsOf(*state, numPathArrayElements, pathArray, numModeInfoArrayElements, modeInfoArray,
                              (flags & SDC_ALLOW_CHANGES) != 0, &change);
    if (error != ERROR_SUCCESS) return error;
    change.kind = UserDisplayApply;
    return ResultOf(ChangeDisplay(change));
  }
  if (numPathArrayElements != 0 || pathArray != nullptr || numModeInfoArrayElements != 0 || modeInfoArray != nullptr)
    return ERROR_INVALID_PARAMETER;
  const UINT32 topology = flags & SDC_USE_DATABASE_CURRENT;
  change.kind = UserDisplayTopology;
  if (topology == SDC_USE_DATABASE_CURRENT) {
    // What the database holds for the monitors present is what they show now.
    std::unique_ptr<USER_DISPLAY_STATE> state = ReadDisplayState();
    if (state == nullptr) return ERROR_GEN_FAILURE;
    change.topology = state->topology;
  } else if (topology == SDC_TOPOLOGY_INTERNAL || topology == SDC_TOPOLOGY_CLONE || topology == SDC_TOPOLOGY_EXTEND ||
             topology == SDC_TOPOLOGY_EXTERNAL) {
    change.topology = topology;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  return static_cast<LONG>(ChangeDisplay(change));
}
