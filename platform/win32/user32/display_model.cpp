#include "display_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../../base/text_format.h"
#include "../../base/winerror.h"
#include "../../kernel/registry_hive.h"
#include "../../kernel/rtl_version.h"
#include "compositor.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

namespace registry = kernel::registry;

// How far from the primary a monitor may lie: desktop coordinates travel in 16 bits.
constexpr LONG kPositionLimit = 32767;

// Physical monitors' target ids; added monitors bring their own.
constexpr ULONG kFirstPhysicalTarget = 0x100;

LONG Area(const DisplayMode& m) { return m.width * m.height; }

bool Supports(const DisplayMonitor& monitor, const DisplayMode& mode) {
  return std::find(monitor.modes.begin(), monitor.modes.end(), mode) != monitor.modes.end();
}

RECT RectOf(const MonitorPlacement& p) {
  const bool turned = p.rotation == kRotation90 || p.rotation == kRotation270;
  const LONG w = turned ? p.mode.height : p.mode.width;
  const LONG h = turned ? p.mode.width : p.mode.height;
  return RECT{p.position.x, p.position.y, p.position.x + w, p.position.y + h};
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Creates every missing key of `path` below \Registry.
registry::Key CreatePath(std::u16string_view path) {
  registry::Key key = registry::RootKey();
  size_t start = 0;
  while (key != nullptr && start < path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    registry::Key next;
    if (!NT_SUCCESS(registry::CreateKey(key, path.substr(start, end - start), false, &next, nullptr))) return nullptr;
    key = next;
    start = end + 1;
  }
  return key;
}

std::u16string OutputKeyName(ULONG output) {
  return FormatWide(u"{5C2E6F01-7D1A-4B2C-9E3F-%012lX}\\0000", output);
}

// The monitor's device under Enum\DISPLAY: its hardware id from its EDID's maker and product.
void NameDeviceNode(USHORT product, DisplayMonitor* m) {
  m->hardwareId = FormatWide(u"TDS%04X", product);
  m->instanceId = FormatWide(u"5&%08lX&0&UID%lu", m->targetId, m->targetId);
}

void PutDetailedTiming(BYTE* d, const DisplayMode& mode) {
  // Blanking as a reduced-blanking timing would have it: 160 pixels and 30 lines.
  const ULONG hBlank = 160, vBlank = 30;
  const ULONG clock10kHz =
      static_cast<ULONG>((static_cast<ULONGLONG>(mode.width + hBlank) * (mode.height + vBlank) * mode.frequency) / 10000);
  d[0] = static_cast<BYTE>(clock10kHz);
  d[1] = static_cast<BYTE>(clock10kHz >> 8);
  d[2] = static_cast<BYTE>(mode.width);
  d[3] = static_cast<BYTE>(hBlank);
  d[4] = static_cast<BYTE>((mode.width >> 8 & 0xF) << 4 | (hBlank >> 8 & 0xF));
  d[5] = static_cast<BYTE>(mode.height);
  d[6] = static_cast<BYTE>(vBlank);
  d[7] = static_cast<BYTE>((mode.height >> 8 & 0xF) << 4 | (vBlank >> 8 & 0xF));
  d[8] = 48;  // front porch
  d[9] = 32;  // sync width
  d[10] = 3 << 4 | 5;
  d[17] = 0x1E;  // digital separate sync
}

void PutText(BYTE* d, BYTE tag, const std::string& text) {
  d[3] = tag;
  size_t i = 0;
  for (; i < text.size() && i < 13; ++i) d[5 + i] = static_cast<BYTE>(text[i]);
  if (i < 13) d[5 + i++] = 0x0A;
  for (; i < 13; ++i) d[5 + i] = 0x20;
}

}  // namespace

DisplaySetup DefaultDisplaySetup() {
  DisplaySetup setup;
  setup.adapters.push_back(DisplayAdapterSetup{u"Stand-in Graphics Adapter", 0x1234, 0x1111});
  MonitorSetup monitor;
  monitor.native = DisplayMode{1920, 1080, 32, 60};
  monitor.modes = {DisplayMode{1920, 1080, 32, 60}, DisplayMode{1600, 900, 32, 60}, DisplayMode{1280, 1024, 32, 60},
                   DisplayMode{1280, 720, 32, 60}, DisplayMode{1024, 768, 32, 60}};
  monitor.primary = true;
  setup.monitors.push_back(monitor);
  return setup;
}

std::vector<BYTE> MakeEdid(const DisplayMode& mode, USHORT product, const std::string& name) {
  std::vector<BYTE> e(128, 0);
  const BYTE header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(e.data(), header, 8);
  // "TDS": three five-bit letters, 'A' = 1, big-endian.
  const USHORT maker = static_cast<USHORT>(('T' - '@') << 10 | ('D' - '@') << 5 | ('S' - '@'));
  e[8] = static_cast<BYTE>(maker >> 8);
  e[9] = static_cast<BYTE>(maker);
  e[10] = static_cast<BYTE>(product);
  e[11] = static_cast<BYTE>(product >> 8);
  e[16] = 1;   // week
  e[17] = 30;  // 1990 + 30
  e[18] = 1;
  e[19] = 4;
  e[20] = 0xA5;  // digital, 8 bits per colour, DisplayPort
  e[21] = static_cast<BYTE>(std::max<LONG>(1, mode.width / 38));   // cm, about 96 DPI
  e[22] = static_cast<BYTE>(std::max<LONG>(1, mode.height / 38));
  e[23] = 120;  // gamma 2.2
  e[24] = 0x06;  // preferred timing is the first detailed one
  for (int i = 38; i < 54; ++i) e[static_cast<size_t>(i)] = 1;  // no standard timings
  PutDetailedTiming(&e[54], mode);
  PutText(&e[72], 0xFC, name);
  PutText(&e[90], 0xFF, "TD" + std::to_string(product));
  PutText(&e[108], 0xFE, "");
  BYTE sum = 0;
  for (size_t i = 0; i < 127; ++i) sum = static_cast<BYTE>(sum + e[i]);
  e[127] = static_cast<BYTE>(0x100 - sum);
  return e;
}

RECT DisplayMonitor::DesktopRect() const { return now.active ? RectOf(now) : RECT{}; }

std::u16string DisplayMonitor::GdiDeviceName() const {
  if (mirror) return OwnDeviceName();
  return FormatWide(u"\\\\.\\DISPLAY%lu", now.sourceId + 1);
}

std::u16string DisplayMonitor::OwnDeviceName() const {
  if (mirror) return FormatWide(u"\\\\.\\DISPLAYV%lu", mirrorNumber);
  return FormatWide(u"\\\\.\\DISPLAY%lu", output + 1);
}

std::u16string DisplayMonitor::DeviceNodePath() const {
  return u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\DISPLAY\\" + hardwareId + u"\\" + instanceId;
}

std::u16string DisplayMonitor::DeviceKey() const {
  const ULONG key = mirror ? 0x100 + mirrorNumber : output;
  return u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\" + OutputKeyName(key);
}

DisplayModel& DisplayModel::OfComputer() {
  static DisplayModel* model = new DisplayModel();
  return *model;
}

bool DisplayModel::WindowsSevenOrLater() const {
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!NT_SUCCESS(RtlGetVersion(&version))) return true;
  return version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 1);
}

void DisplayModel::RecordMonitorLocked(const DisplayMonitor& monitor) {
  // The monitor's device node keeps its EDID; its output's key is where clients leave values.
  if (registry::Key parameters = CreatePath(monitor.DeviceNodePath().substr(10) + u"\\Device Parameters")) {
    registry::SetValue(parameters, u"EDID", REG_BINARY, monitor.edid.data(), monitor.edid.size());
  }
  CreatePath(monitor.DeviceKey().substr(10));
}

void DisplayModel::Reset(const DisplaySetup& setup) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    adapters_.clear();
    monitors_.clear();
    database_.clear();
    lastOfTopology_.clear();
    outputsOfTargets_.clear();
    leftDesktop_.clear();
    nextOutput_ = 0;
    nextMirror_ = 1;
    for (size_t i = 0; i < setup.adapters.size(); ++i) {
      DisplayAdapter adapter;
      adapter.setup = setup.adapters[i];
      adapter.luid = LUID{static_cast<ULONG>(0x10000 + 0x100 * i), 0};
      adapters_.push_back(adapter);
    }
    for (size_t i = 0; i < setup.monitors.size(); ++i) {
      const MonitorSetup& s = setup.monitors[i];
      DisplayMonitor m;
      m.targetId = kFirstPhysicalTarget + static_cast<ULONG>(i);
      m.adapter = static_cast<ULONG>(std::min(s.adapter, adapters_.empty() ? 0 : adapters_.size() - 1));
      m.output = nextOutput_++;
      m.modes = s.modes;
      if (!Supports(m, s.native)) m.modes.insert(m.modes.begin(), s.native);
      m.preferred = s.native;
      const USHORT product = static_cast<USHORT>(0x1000 + i);
      m.edid = s.edid.empty() ? MakeEdid(s.native, product, "TD Monitor " + std::to_string(i + 1)) : s.edid;
      NameDeviceNode(product, &m);
      m.now = MonitorPlacement{m.targetId, s.active, m.output, s.native, s.position, kRotationIdentity};
      m.registry = m.now;
      monitors_.push_back(m);
      RecordMonitorLocked(m);
    }
    // The primary is the monitor at (0, 0): the one marked primary moves there with the others.
    auto primary = std::find_if(setup.monitors.begin(), setup.monitors.end(),
                                [](const MonitorSetup& s) { return s.primary && s.active; });
    if (primary != setup.monitors.end()) {
      const POINT shift = primary->position;
      for (DisplayMonitor& m : monitors_) {
        m.now.position = POINT{m.now.position.x - shift.x, m.now.position.y - shift.y};
        m.registry = m.now;
      }
    }
    for (DisplayMonitor& m : monitors_) m.primary = m.now.active && m.now.position.x == 0 && m.now.position.y == 0;
    RememberTopologyLocked();
  }
  {
    std::lock_guard<std::mutex> guard(frameLock_);
    frames_.clear();
  }
  Announce();
}

DisplaySnapshot DisplayModel::Snapshot() {
  std::lock_guard<std::mutex> guard(lock_);
  DisplaySnapshot snapshot;
  snapshot.adapters = adapters_;
  snapshot.monitors = monitors_;
  snapshot.topology = TopologyOfLocked();
  return snapshot;
}

DisplayMonitor* DisplayModel::FindLocked(ULONG targetId) {
  for (DisplayMonitor& m : monitors_) {
    if (m.targetId == targetId) return &m;
  }
  return nullptr;
}

std::vector<MonitorPlacement> DisplayModel::CurrentLocked() const {
  std::vector<MonitorPlacement> placements;
  for (const DisplayMonitor& m : monitors_) placements.push_back(m.now);
  return placements;
}

std::set<ULONG> DisplayModel::PresentSetLocked() const {
  std::set<ULONG> present;
  for (const DisplayMonitor& m : monitors_) present.insert(m.targetId);
  return present;
}

ULONG DisplayModel::TopologyOfLocked() const {
  std::set<ULONG> sources;
  size_t active = 0;
  const DisplayMonitor* only = nullptr;
  for (const DisplayMonitor& m : monitors_) {
    if (!m.now.active || m.mirror) continue;
    ++active;
    only = &m;
    sources.insert(m.now.sourceId);
  }
  if (active == 1) return only == &monitors_.front() ? kTopologyInternal : kTopologyExternal;
  return sources.size() == 1 && active > 1 ? kTopologyClone : kTopologyExtend;
}

bool DisplayModel::ValidLocked(const std::vector<MonitorPlacement>& placements) const {
  bool origin = false;
  std::map<ULONG, const MonitorPlacement*> sources;
  std::set<ULONG> outputs;
  for (const DisplayMonitor& m : monitors_) outputs.insert(m.output);
  for (const MonitorPlacement& p : placements) {
    auto monitor = std::find_if(monitors_.begin(), monitors_.end(),
                                [&](const DisplayMonitor& m) { return m.targetId == p.targetId; });
    if (monitor == monitors_.end()) return false;
    if (!p.active) continue;
    if (std::abs(p.position.x) > kPositionLimit || std::abs(p.position.y) > kPositionLimit) return false;
    if (!Supports(*monitor, p.mode) || p.rotation < kRotationIdentity || p.rotation > kRotation270) return false;
    if (monitor->mirror) continue;
    if (outputs.count(p.sourceId) == 0) return false;
    auto [shared, fresh] = sources.emplace(p.sourceId, &p);
    if (!fresh && (shared->second->mode.width != p.mode.width || shared->second->mode.height != p.mode.height ||
                   shared->second->position.x != p.position.x || shared->second->position.y != p.position.y)) {
      return false;
    }
    origin = origin || (p.position.x == 0 && p.position.y == 0);
  }
  if (!origin) return false;
  // The sources' rectangles may touch, never overlap.
  for (auto a = sources.begin(); a != sources.end(); ++a) {
    for (auto b = std::next(a); b != sources.end(); ++b) {
      if (Overlap(RectOf(*a->second), RectOf(*b->second))) return false;
    }
  }
  return true;
}

bool DisplayModel::CommitLocked(std::vector<MonitorPlacement> placements, ULONG options) {
  // Monitors not named keep their placement.
  for (const DisplayMonitor& m : monitors_) {
    if (std::none_of(placements.begin(), placements.end(),
                     [&](const MonitorPlacement& p) { return p.targetId == m.targetId; }))
      placements.push_back(m.now);
  }
  if (!ValidLocked(placements)) return false;
  if ((options & kTestOnly) != 0) return true;
  for (const MonitorPlacement& p : placements) {
    DisplayMonitor* m = FindLocked(p.targetId);
    if (m->now.active && !p.active && !m->mirror) leftDesktop_.push_back(m->DesktopRect());
    m->now = p;
    if (m->mirror) m->now.sourceId = m->output;
    if ((options & kSaveToRegistry) != 0) m->registry = m->now;
  }
  bool primaryTaken = false;
  for (DisplayMonitor& m : monitors_) {
    m.primary = !primaryTaken && !m.mirror && m.now.active && m.now.position.x == 0 && m.now.position.y == 0;
    primaryTaken = primaryTaken || m.primary;
  }
  if ((options & kSaveToDatabase) != 0) database_[PresentSetLocked()] = Arrangement{CurrentLocked()};
  RememberTopologyLocked();
  return true;
}

void DisplayModel::RememberTopologyLocked() {
  lastOfTopology_[{PresentSetLocked(), TopologyOfLocked()}] = Arrangement{CurrentLocked()};
}

DWORD DisplayModel::Apply(const std::vector<MonitorPlacement>& placements, ULONG options) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::vector<MonitorPlacement> before = CurrentLocked();
    if (!CommitLocked(placements, options)) return ERROR_INVALID_PARAMETER;
    changed = ChangedLocked(before);
  }
  if (changed) Announce();
  return ERROR_SUCCESS;
}

bool DisplayModel::ChangedLocked(const std::vector<MonitorPlacement>& before) {
  const bool changed = devicesChanged_ || CurrentLocked() != before;
  devicesChanged_ = false;
  return changed;
}

DWORD DisplayModel::WriteRegistry(const MonitorPlacement& placement) {
  std::lock_guard<std::mutex> guard(lock_);
  DisplayMonitor* m = FindLocked(placement.targetId);
  if (m == nullptr) return ERROR_INVALID_PARAMETER;
  if (placement.active && !Supports(*m, placement.mode)) return ERROR_INVALID_PARAMETER;
  m->registry = placement;
  return ERROR_SUCCESS;
}

DWORD DisplayModel::ApplyRegistry() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<MonitorPlacement> placements;
    for (const DisplayMonitor& m : monitors_) placements.push_back(m.registry);
    if (placements == CurrentLocked()) return ERROR_SUCCESS;
    if (!CommitLocked(placements, 0)) return ERROR_INVALID_PARAMETER;
  }
  Announce();
  return ERROR_SUCCESS;
}

std::vector<MonitorPlacement> DisplayModel::ExtendedLocked(std::vector<MonitorPlacement> placements,
                                                           ULONG targetId) const {
  LONG right = 0;
  for (const MonitorPlacement& p : placements) {
    const DisplayMonitor* m = nullptr;
    for (const DisplayMonitor& each : monitors_) m = each.targetId == p.targetId ? &each : m;
    if (p.active && p.targetId != targetId && m != nullptr && !m->mirror) right = std::max(right, RectOf(p).right);
  }
  for (MonitorPlacement& p : placements) {
    if (p.targetId != targetId) continue;
    const DisplayMonitor* m = nullptr;
    for (const DisplayMonitor& each : monitors_) m = each.targetId == p.targetId ? &each : m;
    p.active = true;
    p.sourceId = m->output;
    if (p.sourceId != m->now.sourceId || !m->now.active) p.mode = m->preferred;
    p.position = POINT{right, 0};
  }
  return placements;
}

std::vector<MonitorPlacement> DisplayModel::TopologyLocked(ULONG topology) const {
  std::vector<const DisplayMonitor*> screens;
  for (const DisplayMonitor& m : monitors_) {
    if (!m.mirror) screens.push_back(&m);
  }
  std::vector<MonitorPlacement> placements;
  if (screens.empty()) return placements;
  // A monitor keeps its mode when it shows its own source alone.
  auto ownMode = [&](const DisplayMonitor& m) {
    const bool alone = std::none_of(monitors_.begin(), monitors_.end(), [&](const DisplayMonitor& other) {
      return &other != &m && other.now.active && other.now.sourceId == m.now.sourceId;
    });
    return m.now.active && m.now.sourceId == m.output && alone ? m.now.mode : m.preferred;
  };
  if (topology == kTopologyClone) {
    const DisplayMonitor* primary = screens.front();
    for (const DisplayMonitor* m : screens) primary = m->primary ? m : primary;
    // The largest mode every monitor offers, the primary's own first when they all have it.
    std::optional<DisplayMode> common;
    const DisplayMode wanted = primary->now.active ? primary->now.mode : primary->preferred;
    auto everyoneHas = [&](const DisplayMode& mode) {
      return std::all_of(screens.begin(), screens.end(), [&](const DisplayMonitor* m) { return Supports(*m, mode); });
    };
    if (everyoneHas(wanted)) common = wanted;
    for (const DisplayMode& mode : primary->modes) {
      if (!common && everyoneHas(mode)) common = mode;
      else if (common && *common != wanted && everyoneHas(mode) && Area(mode) > Area(*common)) common = mode;
    }
    if (!common) return {};
    for (const DisplayMonitor* m : screens) {
      placements.push_back(MonitorPlacement{m->targetId, true, primary->output, *common, POINT{0, 0}, m->now.rotation});
    }
    return placements;
  }
  LONG right = 0;
  for (size_t i = 0; i < screens.size(); ++i) {
    const DisplayMonitor& m = *screens[i];
    const bool wanted = topology == kTopologyExtend || (topology == kTopologyInternal && i == 0) ||
                        (topology == kTopologyExternal && i > 0);
    MonitorPlacement p{m.targetId, wanted, m.output, ownMode(m), POINT{right, 0}, m.now.rotation};
    if (!wanted) p = MonitorPlacement{m.targetId, false, m.output, m.now.mode, m.now.position, m.now.rotation};
    if (wanted) right = RectOf(p).right;
    placements.push_back(p);
  }
  return placements;
}

DWORD DisplayModel::ApplyTopology(ULONG topology, ULONG options) {
  if (!WindowsSevenOrLater()) return ERROR_NOT_SUPPORTED;
  if (topology != kTopologyInternal && topology != kTopologyClone && topology != kTopologyExtend &&
      topology != kTopologyExternal)
    return ERROR_INVALID_PARAMETER;
  std::vector<MonitorPlacement> before;
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    before = CurrentLocked();
    std::vector<MonitorPlacement> placements;
    auto last = lastOfTopology_.find({PresentSetLocked(), topology});
    if (last != lastOfTopology_.end() && ValidLocked(last->second.placements)) placements = last->second.placements;
    if (placements.empty()) placements = TopologyLocked(topology);
    if (placements.empty() || !CommitLocked(placements, options)) return ERROR_GEN_FAILURE;
    changed = ChangedLocked(before);
  }
  if (changed) Announce();
  return ERROR_SUCCESS;
}

DWORD DisplayModel::SetMode(ULONG targetId, const DisplayMode& mode) {
  std::vector<MonitorPlacement> placements;
  {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayMonitor* m = FindLocked(targetId);
    if (m == nullptr) return ERROR_INVALID_PARAMETER;
    // Every monitor on the same source changes with it.
    for (const DisplayMonitor& other : monitors_) {
      if (other.now.active && !other.mirror && other.now.sourceId == m->now.sourceId) {
        placements.push_back(other.now);
        placements.back().mode = mode;
      }
    }
    if (placements.empty()) placements.push_back(MonitorPlacement{targetId, true, m->output, mode, m->now.position, m->now.rotation});
  }
  return Apply(placements, 0);
}

DWORD DisplayModel::SetPosition(ULONG targetId, POINT position) {
  std::vector<MonitorPlacement> placements;
  {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayMonitor* m = FindLocked(targetId);
    if (m == nullptr || !m->now.active) return ERROR_INVALID_PARAMETER;
    for (const DisplayMonitor& other : monitors_) {
      if (other.now.active && other.now.sourceId == m->now.sourceId) {
        placements.push_back(other.now);
        placements.back().position = position;
      }
    }
  }
  return Apply(placements, 0);
}

DWORD DisplayModel::SetRotation(ULONG targetId, ULONG rotation) {
  MonitorPlacement placement;
  {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayMonitor* m = FindLocked(targetId);
    if (m == nullptr) return ERROR_INVALID_PARAMETER;
    placement = m->now;
    placement.rotation = rotation;
  }
  return Apply({placement}, 0);
}

DWORD DisplayModel::SetPrimary(ULONG targetId) {
  std::vector<MonitorPlacement> placements;
  {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayMonitor* m = FindLocked(targetId);
    if (m == nullptr || !m->now.active || m->mirror) return ERROR_INVALID_PARAMETER;
    const POINT shift = m->now.position;
    placements = CurrentLocked();
    for (MonitorPlacement& p : placements) {
      if (p.active) p.position = POINT{p.position.x - shift.x, p.position.y - shift.y};
    }
  }
  return Apply(placements, 0);
}

DWORD DisplayModel::SetDuplicate(ULONG targetId, bool duplicate) {
  std::vector<MonitorPlacement> placements;
  {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayMonitor* m = FindLocked(targetId);
    if (m == nullptr) return ERROR_INVALID_PARAMETER;
    const DisplayMonitor* primary = nullptr;
    for (const DisplayMonitor& each : monitors_) primary = each.primary ? &each : primary;
    // A duplicate shows the primary's mode, which it must have.
    if (duplicate && primary != nullptr && primary != m && !Supports(*m, primary->now.mode)) return ERROR_INVALID_PARAMETER;
    if (!WindowsSevenOrLater()) {
      // Before Windows 7 a duplicate is a mirror device of its own.
      if (m->mirror != duplicate) {
        m->mirror = duplicate;
        if (duplicate && m->mirrorNumber == 0) {
          ULONG& kept = outputsOfTargets_[targetId].second;
          if (kept == 0) kept = nextMirror_++;
          m->mirrorNumber = kept;
        }
        RecordMonitorLocked(*m);
        devicesChanged_ = true;
      }
    }
    placements = CurrentLocked();
    if (duplicate && primary != nullptr && primary != m) {
      for (MonitorPlacement& p : placements) {
        if (p.targetId == targetId) {
          p = MonitorPlacement{targetId, true, primary->now.sourceId, primary->now.mode, primary->now.position, p.rotation};
        }
      }
    } else if (!duplicate) {
      placements = ExtendedLocked(placements, targetId);
    }
  }
  return Apply(placements, 0);
}

DWORD DisplayModel::AddMonitor(const MonitorArrival& arrival) {
  if (arrival.targetId == 0 || arrival.modes.empty()) return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (FindLocked(arrival.targetId) != nullptr) return ERROR_ALREADY_EXISTS;
    DisplayMonitor m;
    m.targetId = arrival.targetId;
    auto known = outputsOfTargets_.find(arrival.targetId);
    if (known == outputsOfTargets_.end()) known = outputsOfTargets_.emplace(arrival.targetId, std::pair{nextOutput_++, 0u}).first;
    m.output = known->second.first;
    m.external = true;
    m.modes = arrival.modes;
    m.preferred = arrival.preferred;
    if (m.preferred.width == 0 || m.preferred.height == 0 || !Supports(m, m.preferred)) {
      m.preferred = *std::max_element(m.modes.begin(), m.modes.end(),
                                      [](const DisplayMode& a, const DisplayMode& b) { return Area(a) < Area(b); });
    }
    const USHORT product = static_cast<USHORT>(arrival.targetId & 0xFFFF);
    m.edid = arrival.edid.empty() ? MakeEdid(m.preferred, product, "TD Display") : arrival.edid;
    NameDeviceNode(product, &m);
    m.mirror = arrival.duplicate && !WindowsSevenOrLater();
    if (m.mirror && known->second.second == 0) known->second.second = nextMirror_++;
    if (m.mirror) m.mirrorNumber = known->second.second;
    m.now = MonitorPlacement{m.targetId, false, m.output, m.preferred, POINT{0, 0}, arrival.rotation};
    monitors_.push_back(m);
    RecordMonitorLocked(m);
    DisplayMonitor& added = monitors_.back();
    const DisplayMonitor* primary = nullptr;
    for (const DisplayMonitor& each : monitors_) primary = each.primary ? &each : primary;
    auto saved = database_.find(PresentSetLocked());
    bool placed = saved != database_.end() && CommitLocked(saved->second.placements, 0);
    if (!placed && primary != nullptr && (added.mirror || arrival.duplicate) && Supports(added, primary->now.mode)) {
      MonitorPlacement p{m.targetId, true, primary->now.sourceId, primary->now.mode, primary->now.position, arrival.rotation};
      placed = CommitLocked({p}, 0);
    }
    if (!placed) {
      std::vector<MonitorPlacement> extended = ExtendedLocked(CurrentLocked(), m.targetId);
      for (MonitorPlacement& p : extended) {
        if (p.targetId == m.targetId) p.rotation = arrival.rotation;
      }
      if (primary == nullptr) {
        for (MonitorPlacement& p : extended) p.position = p.targetId == m.targetId ? POINT{0, 0} : p.position;
      }
      CommitLocked(extended, 0);
    }
    added.registry = added.now;
  }
  Announce();
  return ERROR_SUCCESS;
}

DWORD DisplayModel::RemoveMonitor(ULONG targetId) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find_if(monitors_.begin(), monitors_.end(),
                              [&](const DisplayMonitor& m) { return m.targetId == targetId; });
    if (found == monitors_.end()) return ERROR_NOT_FOUND;
    const ULONG source = found->output;
    if (found->now.active && !found->mirror) leftDesktop_.push_back(found->DesktopRect());
    monitors_.erase(found);
    auto saved = database_.find(PresentSetLocked());
    if (saved == database_.end() || !CommitLocked(saved->second.placements, 0)) {
      // No arrangement saved for the monitors left: those that showed the gone monitor's source
      // show their own, and the first active one becomes primary when the primary went.
      std::vector<MonitorPlacement> placements = CurrentLocked();
      for (MonitorPlacement& p : placements) {
        if (p.sourceId == source) p.sourceId = FindLocked(p.targetId)->output;
      }
      auto origin = std::find_if(placements.begin(), placements.end(), [&](const MonitorPlacement& p) {
        return p.active && !FindLocked(p.targetId)->mirror && p.position.x == 0 && p.position.y == 0;
      });
      auto first = std::find_if(placements.begin(), placements.end(),
                                [&](const MonitorPlacement& p) { return p.active && !FindLocked(p.targetId)->mirror; });
      if (origin == placements.end() && first != placements.end()) {
        const POINT shift = first->position;
        for (MonitorPlacement& p : placements) {
          if (p.active) p.position = POINT{p.position.x - shift.x, p.position.y - shift.y};
        }
      } else if (first == placements.end() && !placements.empty()) {
        for (MonitorPlacement& p : placements) {
          if (FindLocked(p.targetId)->mirror) continue;
          const DisplayMonitor& m = *FindLocked(p.targetId);
          p = MonitorPlacement{m.targetId, true, m.output, m.preferred, POINT{0, 0}, p.rotation};
          break;
        }
      }
      CommitLocked(placements, 0);
    }
  }
  {
    std::lock_guard<std::mutex> guard(frameLock_);
    frames_.erase(targetId);
  }
  Announce();
  return ERROR_SUCCESS;
}

std::shared_ptr<SharedSurface> DisplayModel::FrameBuffer(ULONG targetId) {
  RECT rect{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayMonitor* m = FindLocked(targetId);
    if (m == nullptr || !m->now.active) return nullptr;
    rect = m->DesktopRect();
  }
  std::lock_guard<std::mutex> guard(frameLock_);
  Frame& frame = frames_[targetId];
  const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (frame.surface == nullptr || frame.surface->Pixels().width != width || frame.surface->Pixels().height != height) {
    frame.surface = SharedSurface::Create(width, height);
    frame.composed = false;
  }
  return frame.surface;
}

namespace {

// The rectangles where `now` differs from `before`: per band of rows, the columns that changed.
void CollectChanges(const gdi32::PixelSurface& before, const gdi32::PixelSurface& now, std::vector<RECT>* changed) {
  constexpr LONG kBand = 32;
  for (LONG top = 0; top < now.height; top += kBand) {
    const LONG bottom = std::min(now.height, top + kBand);
    LONG left = now.width, right = 0;
    for (LONG y = top; y < bottom; ++y) {
      const auto* a = reinterpret_cast<const DWORD*>(before.Row(y));
      const auto* b = reinterpret_cast<const DWORD*>(now.Row(y));
      if (std::memcmp(a, b, static_cast<size_t>(now.width) * 4) == 0) continue;
      LONG x = 0;
      while (a[x] == b[x]) ++x;
      LONG last = now.width - 1;
      while (a[last] == b[last]) --last;
      left = std::min(left, x);
      right = std::max(right, last + 1);
    }
    if (left < right) {
      if (!changed->empty() && changed->back().bottom == top && changed->back().left == left &&
          changed->back().right == right) {
        changed->back().bottom = bottom;
      } else {
        changed->push_back(RECT{left, top, right, bottom});
      }
    }
  }
}

}  // namespace

DWORD DisplayModel::ComposeFrame(ULONG targetId, std::vector<RECT>* changed) {
  changed->clear();
  RECT rect{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayMonitor* m = FindLocked(targetId);
    if (m == nullptr) return ERROR_NOT_FOUND;
    if (!m->now.active) return ERROR_INVALID_PARAMETER;
    rect = m->DesktopRect();
  }
  std::shared_ptr<SharedSurface> surface = FrameBuffer(targetId);
  if (surface == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  ScreenScene scene = WindowStation::OfComputer().SceneOf(rect);
  std::lock_guard<std::mutex> guard(frameLock_);
  Frame& frame = frames_[targetId];
  if (frame.surface != surface) return ERROR_RETRY;  // re-moded meanwhile: compose again
  const gdi32::PixelSurface& target = surface->Pixels();
  if (target.Empty()) return ERROR_SUCCESS;
  frame.scratch.resize(static_cast<size_t>(target.width) * static_cast<size_t>(target.height));
  const gdi32::PixelSurface fresh{reinterpret_cast<BYTE*>(frame.scratch.data()), target.width, target.height,
                                  target.width * 4, 32};
  ComposeScene(scene, fresh);
  if (!frame.composed) {
    changed->push_back(RECT{0, 0, target.width, target.height});
  } else {
    CollectChanges(target, fresh, changed);
  }
  for (const RECT& r : *changed) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      std::memcpy(target.At(r.left, y), fresh.At(r.left, y), static_cast<size_t>(r.right - r.left) * 4);
    }
  }
  frame.composed = true;
  return ERROR_SUCCESS;
}

void DisplayModel::Announce() {
  ScreenLayout layout;
  std::vector<RECT> left, monitors;
  RECT primary{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    left.swap(leftDesktop_);
    std::set<ULONG> sources;
    bool first = true;
    ULONG bits = 0;
    layout.sameFormat = true;
    for (const DisplayMonitor& m : monitors_) {
      if (!m.now.active || m.mirror) continue;
      const RECT r = m.DesktopRect();
      monitors.push_back(r);
      if (m.primary) {
        primary = r;
        layout.primary = SIZE{r.right - r.left, r.bottom - r.top};
        layout.bitsPerPixel = m.now.mode.bitsPerPixel;
      }
      if (first) {
        layout.virtualScreen = r;
        bits = m.now.mode.bitsPerPixel;
      }
      layout.virtualScreen = RECT{std::min(layout.virtualScreen.left, r.left), std::min(layout.virtualScreen.top, r.top),
                                  std::max(layout.virtualScreen.right, r.right),
                                  std::max(layout.virtualScreen.bottom, r.bottom)};
      layout.sameFormat = layout.sameFormat && m.now.mode.bitsPerPixel == bits;
      first = false;
      sources.insert(m.now.sourceId);
    }
    layout.monitors = static_cast<INT>(sources.size());
  }
  WindowStation& station = WindowStation::OfComputer();
  for (const RECT& gone : left) station.BringWindowsBack(gone, monitors, primary);
  station.SetScreenLayout(layout);
  station.NotifyTopLevelWindows(WM_DISPLAYCHANGE, layout.bitsPerPixel,
                                MAKELPARAM(layout.primary.cx, layout.primary.cy));
}

}  // namespace platform::win32::user32
