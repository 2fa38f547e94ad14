// What the outside display client needs of the computer's display model: a monitor of the desktop
// added for a virtual display, with the frame buffer the compositor draws it into, and told of the
// rectangles the compositor changed there.
#pragma once

#include <string>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::classdrv {

// One mode a virtual display offers.
struct VirtualMonitorMode {
  ULONG width = 0;
  ULONG height = 0;
  ULONG bitsPerPixel = 0;
  ULONG frequency = 0;
  bool operator==(const VirtualMonitorMode&) const = default;
};

// The monitor asked for.
struct VirtualMonitorRequest {
  ULONG targetId = 0;           // its display-configuration target id
  ULONG linkDisplayNumber = 0;  // the number the display service associated with its display
  std::vector<VirtualMonitorMode> modes;
  std::vector<UCHAR> edid;
  bool duplicate = false;  // a copy of the primary (a mirroring device) rather than an extension
  ULONG rotation = 0;      // 0 to 3: 0, 90, 180, 270 degrees
};

// The frame buffer of an added monitor: the desktop's picture of it, 32 bits a pixel, rows of
// `pitch` = width x 4 bytes without padding; `width` and `height` are the desktop's (swapped for a
// rotation of 90 or 270).
struct VirtualMonitorSurface {
  PVOID pixels = nullptr;
  ULONG width = 0;
  ULONG height = 0;
  ULONG pitch = 0;
  ULONG bitsPerPixel = 32;
};

// Told of every change the compositor makes in a monitor's frame buffer. Called on the
// compositor's thread, never while the host holds a lock that RemoveMonitor takes.
class VirtualMonitorSink {
 public:
  virtual ~VirtualMonitorSink() = default;
  // Pixels of [left, right) x [top, bottom) of the frame buffer changed.
  virtual void FrameChanged(LONG left, LONG top, LONG right, LONG bottom) = 0;
  // The desktop remade the frame buffer (its mode changed); the old one stays valid until the
  // monitor is changed or removed.
  virtual void SurfaceChanged(const VirtualMonitorSurface& surface) = 0;
};

class VirtualMonitorHost {
 public:
  virtual ~VirtualMonitorHost() = default;
  // Adds the monitor; false when it cannot. The sink hears of its changes until RemoveMonitor has
  // returned; the surface stays valid until then. A monitor placed off the desktop gets an empty
  // surface, and SurfaceChanged hands it one once it is on. `deviceKey` gets the full registry name
  // ("\Registry\Machine\...") of its GDI display device's key.
  virtual bool AddMonitor(const VirtualMonitorRequest& request, VirtualMonitorSink* sink, ULONG* monitor,
                          VirtualMonitorSurface* surface, std::u16string* deviceKey) = 0;
  // Makes it an extension or a duplicate and turns it; `surface` gets its frame buffer, which the
  // change may have remade (the old one stays valid until this returns; empty while the monitor is
  // off the desktop). False when it cannot.
  virtual bool ChangeMonitor(ULONG monitor, bool duplicate, ULONG rotation, VirtualMonitorSurface* surface) = 0;
  // Takes it off the desktop.
  virtual void RemoveMonitor(ULONG monitor) = 0;
};

}  // namespace platform::classdrv
