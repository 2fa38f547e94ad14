// The slave side's monitors in link mode 2: from the active display paths of each display change
// it keeps one monitor record per display source, one viewer per monitor, and the peer told of
// each one (command 5 with the monitor's descriptor). A monitor whose targets change is taken
// back and announced again with a new viewer, one that leaves is taken back, one that only moves
// moves its viewer. Runs on the client's window thread, under the owner's lock.
#pragma once

#include <windows.h>

#include <vector>

#include "tdap_monitor_record.h"
#include "tdap_socket.h"
#include "tdap_virtual_display.h"

namespace tdap {

class TdMonitorAnnouncer {
 public:
  explicit TdMonitorAnnouncer(HWND notifyWindow) : m_notifyWindow(notifyWindow) {}
  ~TdMonitorAnnouncer() { ReleaseAll(); }
  TdMonitorAnnouncer(const TdMonitorAnnouncer&) = delete;
  TdMonitorAnnouncer& operator=(const TdMonitorAnnouncer&) = delete;

  // Brings records, viewers and announcements in line with the active `paths` now; announcements
  // go out on `control` only while `active` (link mode 2).
  void Refresh(ITandorSocket* control, bool active, const std::vector<TdActivePath>& paths);
  // Leaving link mode 2: every viewer released, every record absent and unannounced.
  void ReleaseAll();

  // The viewer of display `displayId` with one reference, or null.
  ITandorVirtualDisplay* GetViewer(ULONG displayId);
  // The modes display `displayId` was announced with (none when it has no viewer).
  std::vector<TDBUS_DISPLAY_MODE> ViewerModes(ULONG displayId) const;
  const TdMonitorRecord& Record(ULONG displayId) const { return m_records[displayId]; }

 private:
  HRESULT CreateViewer(ULONG k);
  void ReleaseViewer(ULONG k);
  void TakeBack(ITandorSocket* control, ULONG k);
  static HRESULT SendAttach(ITandorSocket* control, bool active, const TdMonitorRecord& record);
  static HRESULT SendDetach(ITandorSocket* control, ULONG displayId);

  HWND m_notifyWindow;
  TdMonitorRecord m_records[kMonitorSlots];
  TdMonitorRecord m_fresh[kMonitorSlots];
  ITandorVirtualDisplay* m_viewers[kMonitorSlots] = {};
};

}  // namespace tdap
