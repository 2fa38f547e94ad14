// One display slot of the bus driver served by the outside display client: the slot's function
// tables, obtained through its association interface, the client's registration, and the monitor
// of the desktop that shows the slot, whose frame buffer the bus driver reads and whose changed
// rectangles it is told of.
//
// The bus driver calls back on its own threads (I/O controls, Plug and Play, the frame sender).
// A callback only records what it must at once and hands the rest to the client's worker (`post`),
// which runs Open, Close and the changes one at a time. Once the slot is gone or its device leaves,
// no function of the table is called again; the object itself must outlive the driver's last
// possible callback, so the client keeps it until it ends.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <wdm.h>

#include "tdbus_display_interface.h"
#include "virtual_monitor_host.h"

namespace platform::classdrv {

// Target ids of the monitors of virtual displays: this base plus the link display number.
constexpr ULONG kVirtualMonitorTargetBase = 0x55443300;

class SlotConnection : public VirtualMonitorSink {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // `interfaceName`: the association interface of `number` that arrived.
  SlotConnection(VirtualMonitorHost& host, ULONG number, std::u16string interfaceName, Post post);
  ~SlotConnection() override;
  SlotConnection(const SlotConnection&) = delete;
  SlotConnection& operator=(const SlotConnection&) = delete;

  // Worker: gets the tables, registers, adds the monitor and starts the slot's output from its
  // frame buffer. False when no monitor could be added (nothing is left behind then).
  bool Open();
  // Worker: the association went away: output stopped, registration withdrawn, monitor removed.
  void Close();
  // True from a successful Open until the slot is gone or closed.
  bool Serving();
  ULONG Number() const { return number_; }

  void FrameChanged(LONG left, LONG top, LONG right, LONG bottom) override;
  void SurfaceChanged(const VirtualMonitorSurface& surface) override;

 private:
  static VOID NTAPI Callback(PVOID context, ULONG code, PVOID argument);
  void Notice(ULONG code, ULONG value);

  // Worker steps. The ...Locked members are called with `lock_` held;
  // the ...Monitor members take it themselves and call the host outside it.
  void Leave();
  void Resume();
  void Follow(bool duplicate, ULONG rotation);
  void TakeSurface(const VirtualMonitorSurface& surface);

  const TDBUS_DISPLAY_FUNCTIONS& TableLocked() const { return duplicate_ ? tableB_.Functions : tableA_.Functions; }
  PVOID ContextLocked() const { return tableA_.Context; }
  bool AddMonitor();
  void ChangeMonitor();
  void RemoveMonitor();
  bool StartOutputLocked();
  void WriteDeviceNumberLocked();
  void ReleaseFileLocked();

  VirtualMonitorHost& host_;
  const ULONG number_;
  const std::u16string interfaceName_;
  const Post post_;

  std::mutex lock_;
  PFILE_OBJECT file_ = nullptr;
  TDBUS_DISPLAY_INTERFACE tableA_ = {};
  TDBUS_DISPLAY_INTERFACE tableB_ = {};
  bool registered_ = false;
  bool live_ = false;     // the table may be called
  bool gone_ = false;     // the slot or its device went: never again
  bool duplicate_ = false;
  ULONG rotation_ = 0;
  bool hasMonitor_ = false;
  ULONG monitor_ = 0;
  VirtualMonitorSurface surface_;
  std::u16string deviceKey_;
  std::vector<VirtualMonitorMode> modes_;
  std::vector<UCHAR> edid_;
};

}  // namespace platform::classdrv
