// The display half of a computer, in its kernel process: its graphics adapters and the monitors on
// them, how the monitors are arranged on the virtual screen, and each monitor's frame buffer that
// the compositor fills from the windows overlapping it.
//
// Every monitor is a display-configuration target (its target id) on one adapter. A monitor shows
// one source: its own output ("\\.\DISPLAY<n>", n = source id + 1) or, when it duplicates another
// monitor, that monitor's source. The primary monitor is the active one at (0, 0); positions are
// relative to it. On Windows before 7 a duplicating monitor is a mirror device instead
// ("\\.\DISPLAYV<n>"), which copies the primary and takes no part in the virtual screen.
//
// Every change that takes effect (asking for what is already there is none) updates the window
// station's layout (screen size, virtual screen, system metrics, work area) and sends
// WM_DISPLAYCHANGE (wParam: the primary's bits per pixel, lParam: its width and height) to every
// top-level window, as a notification: the changing thread never waits for a window's thread.
//
// The arrangement last saved for a set of monitors (SaveToDatabase) comes back when that set is
// present again, so when monitors vanish the remaining set gets the arrangement saved for it.
//
// One lock guards the model; window-station calls are made outside it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display_calls.h"
#include "display_setup.h"
#include "shared_surface.h"
#include "user32_types.h"

namespace platform::win32::user32 {

// The display-configuration numbering of rotations.
enum DisplayRotation : ULONG { kRotationIdentity = 1, kRotation90 = 2, kRotation180 = 3, kRotation270 = 4 };

// The display-configuration topologies, as SDC_TOPOLOGY_* numbers them.
enum DisplayTopology : ULONG {
  kTopologyInternal = 1,
  kTopologyClone = 2,
  kTopologyExtend = 4,
  kTopologyExternal = 8,
};

// Where one monitor goes: what SetDisplayConfig and ChangeDisplaySettingsExW ask for.
struct MonitorPlacement {
  ULONG targetId = 0;
  bool active = false;
  ULONG sourceId = 0;  // two active monitors on one source duplicate each other
  DisplayMode mode;    // in the monitor's own orientation (width and height before rotation)
  POINT position{0, 0};
  ULONG rotation = kRotationIdentity;
  bool operator==(const MonitorPlacement& o) const {
    return targetId == o.targetId && active == o.active && sourceId == o.sourceId && mode == o.mode &&
           position.x == o.position.x && position.y == o.position.y && rotation == o.rotation;
  }
};

// A monitor as the model keeps it.
struct DisplayMonitor {
  ULONG targetId = 0;
  ULONG adapter = 0;
  ULONG output = 0;  // the source id of its own output
  bool mirror = false;  // a mirror device (Windows before 7): copies the primary
  ULONG mirrorNumber = 0;  // "\\.\DISPLAYV<mirrorNumber>"
  bool external = false;  // added by a kernel display client
  std::vector<BYTE> edid;
  std::vector<DisplayMode> modes;
  DisplayMode preferred;
  std::u16string hardwareId;  // "TDS<product>": the monitor's device under Enum\DISPLAY
  std::u16string instanceId;
  MonitorPlacement now;
  // What ENUM_REGISTRY_SETTINGS reads and the final apply of CDS_NORESET changes puts in place.
  MonitorPlacement registry;
  bool primary = false;

  // Where it lies on the virtual screen (its mode turned by its rotation); empty when inactive.
  RECT DesktopRect() const;
  std::u16string GdiDeviceName() const;  // of the source it shows now
  std::u16string OwnDeviceName() const;  // of its own output (or its mirror device)
  // HKLM\SYSTEM\CurrentControlSet\Enum\DISPLAY\<hardware id>\<instance id>
  std::u16string DeviceNodePath() const;
  // "\Registry\Machine\System\CurrentControlSet\Control\Video\{...}\<nnnn>" of its output
  std::u16string DeviceKey() const;
};

struct DisplayAdapter {
  DisplayAdapterSetup setup;
  LUID luid{};
};

struct DisplaySnapshot {
  std::vector<DisplayAdapter> adapters;
  std::vector<DisplayMonitor> monitors;  // in target order: physical ones first, then added ones
  ULONG topology = kTopologyExtend;
};

// What a kernel display client gives for a monitor it adds (display_targets.h).
struct MonitorArrival {
  ULONG targetId = 0;
  std::vector<DisplayMode> modes;
  DisplayMode preferred;  // zero: the largest of `modes`
  std::vector<BYTE> edid;
  bool duplicate = false;  // shows the primary's picture rather than extending the desktop
  ULONG rotation = kRotationIdentity;
};

class DisplayModel {
 public:
  // Options of Apply.
  enum : ULONG {
    kTestOnly = UserDisplayTestOnly,              // validate, change nothing
    kSaveToDatabase = UserDisplaySaveToDatabase,  // remember the arrangement for the present set of monitors
    kSaveToRegistry = UserDisplaySaveToRegistry,  // also what ENUM_REGISTRY_SETTINGS gives
  };

  static DisplayModel& OfComputer();

  // Back to `setup` (the computer boots): physical monitors only, nothing saved.
  void Reset(const DisplaySetup& setup);
  DisplaySnapshot Snapshot();

  // ---- arranging ----
  // Takes `placements` (monitors not named keep theirs). ERROR_INVALID_PARAMETER for an unknown
  // target, a mode the monitor lacks, duplicates that differ in mode or position, no active
  // monitor or none at (0, 0); nothing changes then.
  DWORD Apply(const std::vector<MonitorPlacement>& placements, ULONG options);
  // CDS_NORESET: only the registry settings of one monitor change, until ApplyRegistry.
  DWORD WriteRegistry(const MonitorPlacement& placement);
  // The final apply: every monitor's registry settings take effect.
  DWORD ApplyRegistry();
  // SetDisplayConfig's topologies: the arrangement the topology last had for the monitors present,
  // else EXTEND lines the monitors up left to right in target order, CLONE shows the primary's
  // source on all of them at the largest mode they share, INTERNAL keeps the first monitor and
  // EXTERNAL the others.
  DWORD ApplyTopology(ULONG topology, ULONG options);
  // One monitor at a time.
  DWORD SetMode(ULONG targetId, const DisplayMode& mode);
  DWORD SetPosition(ULONG targetId, POINT position);
  DWORD SetRotation(ULONG targetId, ULONG rotation);
  // Makes the monitor primary: everything moves so that it is at (0, 0).
  DWORD SetPrimary(ULONG targetId);
  // A monitor extends the desktop (to the right of the others) or duplicates the primary.
  DWORD SetDuplicate(ULONG targetId, bool duplicate);

  // ---- monitors that come and go ----
  DWORD AddMonitor(const MonitorArrival& arrival);
  DWORD RemoveMonitor(ULONG targetId);
  // Whenever a monitor leaves the desktop (removed, or switched off by any change), the top-level
  // windows it leaves on no monitor move onto the primary (WindowStation::BringWindowsBack).

  // ---- frame buffers ----
  // The monitor's frame buffer (its desktop rectangle's size); null for an inactive or unknown one.
  std::shared_ptr<SharedSurface> FrameBuffer(ULONG targetId);
  // Composes the monitor's frame buffer from the windows now, and gives the rectangles (in the
  // frame buffer's coordinates) whose pixels changed since the last composition.
  DWORD ComposeFrame(ULONG targetId, std::vector<RECT>* changed);

 private:
  struct Arrangement {
    std::vector<MonitorPlacement> placements;
  };
  DisplayModel() = default;

  DisplayMonitor* FindLocked(ULONG targetId);
  std::vector<MonitorPlacement> CurrentLocked() const;
  std::set<ULONG> PresentSetLocked() const;
  bool WindowsSevenOrLater() const;
  // Checks and puts `placements` in place (the whole set); false when they are not valid.
  bool ValidLocked(const std::vector<MonitorPlacement>& placements) const;
  bool CommitLocked(std::vector<MonitorPlacement> placements, ULONG options);
  std::vector<MonitorPlacement> TopologyLocked(ULONG topology) const;
  std::vector<MonitorPlacement> ExtendedLocked(std::vector<MonitorPlacement> placements, ULONG targetId) const;
  ULONG TopologyOfLocked() const;
  // Whether the arrangement differs from `before` or a device changed its kind since the last look.
  bool ChangedLocked(const std::vector<MonitorPlacement>& before);
  void RecordMonitorLocked(const DisplayMonitor& monitor);
  void RememberTopologyLocked();
  // After a change: the windows on monitors that left the desktop brought back, the station's
  // layout, then WM_DISPLAYCHANGE (outside the lock).
  void Announce();

  std::mutex lock_;
  std::vector<DisplayAdapter> adapters_;
  std::vector<DisplayMonitor> monitors_;
  std::map<std::set<ULONG>, Arrangement> database_;
  // The arrangement each topology last had for a set of monitors, which it takes again.
  std::map<std::pair<std::set<ULONG>, ULONG>, Arrangement> lastOfTopology_;
  bool devicesChanged_ = false;
  // The desktop rectangles of monitors that left it since the last Announce.
  std::vector<RECT> leftDesktop_;
  ULONG nextOutput_ = 0;
  ULONG nextMirror_ = 1;
  // A monitor that comes back gets the output (and mirror device) it had, so that what was saved
  // for it still names it.
  std::map<ULONG, std::pair<ULONG, ULONG>> outputsOfTargets_;
  struct Frame {
    std::shared_ptr<SharedSurface> surface;
    bool composed = false;
    std::vector<DWORD> scratch;  // where the next picture is composed before it is compared
  };
  std::mutex frameLock_;
  std::map<ULONG, Frame> frames_;
};

// A valid 128-byte EDID for a monitor whose preferred mode is `mode`: manufacturer "TDS",
// `product` as its product code, the mode as its first detailed timing, `name` as its name.
std::vector<BYTE> MakeEdid(const DisplayMode& mode, USHORT product, const std::string& name);

}  // namespace platform::win32::user32
