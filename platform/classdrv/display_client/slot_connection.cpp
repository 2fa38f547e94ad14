#include "slot_connection.h"

#include <algorithm>

#include "kernel_control_request.h"
#include "tdbus_ioctl.h"

namespace platform::classdrv {
namespace {

constexpr ULONG kDisplayChannelBase = 0xF000;

// The slot number at the end of an association interface's name ("...\DISPnn").
bool SlotOfInterface(const std::u16string& name, ULONG* slot) {
  if (name.size() < 2) return false;
  char16_t tens = name[name.size() - 2], ones = name.back();
  if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9') return false;
  *slot = static_cast<ULONG>((tens - u'0') * 10 + (ones - u'0'));
  return true;
}

// The slot's modes, as its Property function gives them (32-byte entries: u32 index, u16 width,
// u16 height, u16 bits per pixel, u16 frequency, ...).
std::vector<VirtualMonitorMode> SlotModes(const TDBUS_DISPLAY_INTERFACE& table) {
  ULONG count = 0;
  if (!table.Functions.Property(table.Context, TDBUS_PROPERTY_GET_MODES, &count, nullptr) || count == 0) return {};
  std::vector<UCHAR> entries(static_cast<size_t>(count) * 32);
  table.Functions.Property(table.Context, TDBUS_PROPERTY_GET_MODES, &count, entries.data());
  std::vector<VirtualMonitorMode> modes;
  for (ULONG i = 0; i < count; ++i) {
    const UCHAR* e = &entries[static_cast<size_t>(i) * 32];
    auto u16 = [e](size_t at) { return static_cast<ULONG>(e[at] | (e[at + 1] << 8)); };
    VirtualMonitorMode mode{u16(4), u16(6), u16(8), u16(10)};
    if (mode.width != 0 && mode.height != 0) modes.push_back(mode);
  }
  return modes;
}

std::vector<UCHAR> SlotEdid(const TDBUS_DISPLAY_INTERFACE& table) {
  std::vector<UCHAR> edid(512);
  ULONG length = static_cast<ULONG>(edid.size());
  if (!table.Functions.Property(table.Context, TDBUS_PROPERTY_GET_EDID, &length, edid.data())) return {};
  edid.resize(std::min<size_t>(length, edid.size()));
  return edid;
}

}  // namespace

SlotConnection::SlotConnection(VirtualMonitorHost& host, ULONG number, std::u16string interfaceName, Post post)
    : host_(host), number_(number), interfaceName_(std::move(interfaceName)), post_(std::move(post)) {}

SlotConnection::~SlotConnection() {
  std::lock_guard guard(lock_);
  ReleaseFileLocked();
}

bool SlotConnection::Serving() {
  std::lock_guard guard(lock_);
  return live_;
}

bool SlotConnection::Open() {
  {
    std::lock_guard guard(lock_);
    ULONG slot = 0;
    if (gone_ || !SlotOfInterface(interfaceName_, &slot)) return false;
    std::u16string name = interfaceName_;
    UNICODE_STRING path;
    path.Buffer = name.data();
    path.Length = path.MaximumLength = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    PDEVICE_OBJECT device = nullptr;
    if (!NT_SUCCESS(IoGetDeviceObjectPointer(&path, FILE_READ_DATA | FILE_WRITE_DATA, &file_, &device))) {
      file_ = nullptr;
      return false;
    }
    for (ULONG select = 0; select < 2; ++select) {
      TDBUS_DISPLAY_INTERFACE_REQUEST request = {};
      request.TableSelect = select;
      request.DisplayChannel = kDisplayChannelBase + slot;
      TDBUS_DISPLAY_INTERFACE& table = select == 0 ? tableA_ : tableB_;
      if (!NT_SUCCESS(SendKernelControl(device, IOCTL_TDBUS_GET_DISPLAY_INTERFACE, &request, sizeof request, &table,
                                  sizeof table)) ||
          table.Version != TDBUS_DISPLAY_INTERFACE_VERSION) {
        ReleaseFileLocked();
        return false;
      }
    }
    duplicate_ = tableA_.Functions.IsSecondary(tableA_.Context) != 0;
    ULONG rotation = 0;
    tableA_.Functions.Property(tableA_.Context, TDBUS_PROPERTY_GET_ROTATION, &rotation, nullptr);
    rotation_ = rotation & 3;
    modes_ = SlotModes(tableA_);
    edid_ = SlotEdid(tableA_);
    if (modes_.empty() || !TableLocked().RegisterClient(ContextLocked(), this, Callback, 0)) {
      ReleaseFileLocked();
      return false;
    }
    registered_ = true;
  }
  if (!AddMonitor()) {
    Close();
    return false;
  }
  // The monitor is there: it is this connection's to remove from now on, even if the output does
  // not start (Serving() tells).
  std::lock_guard guard(lock_);
  if (!gone_) StartOutputLocked();
  return true;
}

void SlotConnection::Close() {
  {
    std::lock_guard guard(lock_);
    if (live_) TableLocked().StopOutput(ContextLocked());
    if (registered_ && !gone_) TableLocked().RegisterClient(ContextLocked(), this, nullptr, 0);
    registered_ = false;
    live_ = false;
    gone_ = true;
    ReleaseFileLocked();
  }
  RemoveMonitor();
}

void SlotConnection::FrameChanged(LONG left, LONG top, LONG right, LONG bottom) {
  std::lock_guard guard(lock_);
  if (!live_) return;
  TDBUS_DIRTY_RECT rect{left, top, right, bottom};
  TableLocked().AddDirtyRect(ContextLocked(), &rect);
}

void SlotConnection::SurfaceChanged(const VirtualMonitorSurface& surface) {
  post_([this, surface] { TakeSurface(surface); });
}

VOID NTAPI SlotConnection::Callback(PVOID context, ULONG code, PVOID argument) {
  ULONG value = argument != nullptr ? *static_cast<const ULONG*>(argument) : 0;
  static_cast<SlotConnection*>(context)->Notice(code, value);
}

void SlotConnection::Notice(ULONG code, ULONG value) {
  switch (code) {
    case TDBUS_NOTIFY_DISPLAY_GONE:
    case TDBUS_NOTIFY_SURPRISE_REMOVED: {
      // From here on the table is not called: the slot is empty or its driver may go.
      std::lock_guard guard(lock_);
      live_ = false;
      gone_ = true;
      post_([this] { Leave(); });
      return;
    }
    case TDBUS_NOTIFY_STOPPING:
    case TDBUS_NOTIFY_POWER_OFF: {
      // The driver has stopped every slot's output; it is started again if the device comes back.
      std::lock_guard guard(lock_);
      live_ = false;
      return;
    }
    case TDBUS_NOTIFY_RESUMED:
    case TDBUS_NOTIFY_POWER_ON:
      post_([this] { Resume(); });
      return;
    case TDBUS_NOTIFY_DISPLAY_PARAM:
      post_([this, value] {
        ULONG rotation = 0;
        {
          std::lock_guard guard(lock_);
          rotation = rotation_;
        }
        Follow(value != 0, rotation);
      });
      return;
    case TDBUS_NOTIFY_ROTATION:
      post_([this, value] {
        bool duplicate = false;
        {
          std::lock_guard guard(lock_);
          duplicate = duplicate_;
        }
        Follow(duplicate, value & 3);
      });
      return;
    default:  // the surface lock around the frame sender's reads: the frame buffer needs none
      return;
  }
}

void SlotConnection::Leave() {
  {
    std::lock_guard guard(lock_);
    registered_ = false;
    ReleaseFileLocked();
  }
  RemoveMonitor();
}

void SlotConnection::Resume() {
  std::lock_guard guard(lock_);
  if (gone_ || live_ || !hasMonitor_) return;
  StartOutputLocked();
}

void SlotConnection::Follow(bool duplicate, ULONG rotation) {
  {
    std::lock_guard guard(lock_);
    // The system states both after every arrangement; only a change is passed on.
    if (gone_ || (duplicate == duplicate_ && rotation == rotation_)) return;
    if (duplicate != duplicate_) {
      // The slot now answers only the other table: output started through the old one is taken
      // over and stopped there, and the registration moves with it.
      const TDBUS_DISPLAY_FUNCTIONS& next = duplicate ? tableB_.Functions : tableA_.Functions;
      if (live_) {
        next.StartOutput(ContextLocked(), surface_.pixels, 0, 0, 0, 0);
        next.StopOutput(ContextLocked());
      }
      TableLocked().RegisterClient(ContextLocked(), this, nullptr, 0);
      next.RegisterClient(ContextLocked(), this, Callback, 0);
    } else if (live_) {
      TableLocked().StopOutput(ContextLocked());
    }
    live_ = false;
    duplicate_ = duplicate;
    rotation_ = rotation;
  }
  ChangeMonitor();
  std::lock_guard guard(lock_);
  if (!gone_ && hasMonitor_) StartOutputLocked();
}

void SlotConnection::TakeSurface(const VirtualMonitorSurface& surface) {
  std::lock_guard guard(lock_);
  if (gone_ || !hasMonitor_) return;
  // A monitor added or changed while off the desktop starts its output with its first surface.
  const bool start = live_ || surface_.pixels == nullptr;
  if (live_) TableLocked().StopOutput(ContextLocked());
  live_ = false;
  surface_ = surface;
  if (start) StartOutputLocked();
}

bool SlotConnection::AddMonitor() {
  VirtualMonitorRequest request;
  {
    std::lock_guard guard(lock_);
    request.targetId = kVirtualMonitorTargetBase + number_;
    request.linkDisplayNumber = number_;
    request.modes = modes_;
    request.edid = edid_;
    request.duplicate = duplicate_;
    request.rotation = rotation_;
  }
  ULONG monitor = 0;
  VirtualMonitorSurface surface;
  std::u16string deviceKey;
  if (!host_.AddMonitor(request, this, &monitor, &surface, &deviceKey)) return false;
  std::lock_guard guard(lock_);
  hasMonitor_ = true;
  monitor_ = monitor;
  surface_ = surface;
  deviceKey_ = deviceKey;
  WriteDeviceNumberLocked();
  return true;
}

void SlotConnection::ChangeMonitor() {
  ULONG monitor = 0;
  bool duplicate = false;
  ULONG rotation = 0;
  {
    std::lock_guard guard(lock_);
    if (!hasMonitor_) return;
    monitor = monitor_;
    duplicate = duplicate_;
    rotation = rotation_;
  }
  VirtualMonitorSurface surface;
  if (host_.ChangeMonitor(monitor, duplicate, rotation, &surface)) {
    std::lock_guard guard(lock_);
    surface_ = surface;
    WriteDeviceNumberLocked();
    return;
  }
  // A monitor that cannot follow is taken off rather than left showing the wrong picture.
  RemoveMonitor();
}

void SlotConnection::RemoveMonitor() {
  ULONG monitor = 0;
  {
    std::lock_guard guard(lock_);
    if (!hasMonitor_) return;
    hasMonitor_ = false;
    monitor = monitor_;
    surface_ = VirtualMonitorSurface{};
  }
  // Outside the lock: the host may wait for a change it is reporting to us.
  host_.RemoveMonitor(monitor);
}

bool SlotConnection::StartOutputLocked() {
  const TDBUS_DISPLAY_FUNCTIONS& table = TableLocked();
  TDBUS_MODE_EX mode{surface_.width, surface_.height, 32, surface_.width * 4};
  TDBUS_MODE_ROTATION rotation{0, rotation_};
  if (surface_.pixels == nullptr || surface_.pitch != mode.Pitch ||
      !table.SetModeEx(ContextLocked(), &mode, 0, &rotation) ||
      !table.StartOutput(ContextLocked(), surface_.pixels, 0, 0, 0, 0))
    return false;
  live_ = true;
  // The peer has nothing of this picture yet.
  TDBUS_DIRTY_RECT all{0, 0, static_cast<LONG>(surface_.width), static_cast<LONG>(surface_.height)};
  table.AddDirtyRect(ContextLocked(), &all);
  return true;
}

// The older form of the display configuration finds the link display number in the device's key.
void SlotConnection::WriteDeviceNumberLocked() {
  if (deviceKey_.empty()) return;
  ULONG value = number_;
  std::u16string path = deviceKey_;
  RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, path.c_str(), duplicate_ ? u"KQ_Mirror_DeviceNO" : u"KQ_Extend_DeviceNO",
                        REG_DWORD, &value, sizeof value);
}

void SlotConnection::ReleaseFileLocked() {
  if (file_ != nullptr) ObDereferenceObject(file_);
  file_ = nullptr;
}

}  // namespace platform::classdrv
