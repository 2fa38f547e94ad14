// The display side of link mode 1 on this computer: the peer's announced monitors attached to the
// bus driver (the remote display slots), and the desktop arranged onto them on a worker thread once
// the displays have settled (a quiet period after the last attach or display change: 1 s from the
// Windows 7 class on, 2 s before). An arrangement that finds a display without its number or its
// path yet is tried again at the next attach or display change, until every attached display has
// its place. Leaving link mode 1 puts back the configuration saved when it began.
#pragma once

#include <windows.h>

#include <vector>

#include "tdap_desktop_arrangement.h"
#include "tdap_remote_display_table.h"
#include "tdap_socket.h"

namespace tdap {

// What the master needs of the display topology.
struct TdMasterTopology {
  // Takes a snapshot of the configuration now (kept until dropped) and its paths; false without one.
  virtual bool TakeSnapshot(const TdRemoteDisplayTable& slots, std::vector<TdPathRecord>& saved) = 0;
  // Commits the snapshot: the configuration it was taken from comes back.
  virtual void RestoreSnapshot() = 0;
  virtual void DropSnapshot() = 0;
  // A fresh topology's paths, the remote displays recognised from `slots`; false without one.
  virtual bool CapturePaths(const TdRemoteDisplayTable& slots, std::vector<TdPathRecord>& paths) = 0;
  // Writes the arranged `paths` into that fresh topology and commits it.
  virtual void CommitPaths(const std::vector<TdPathRecord>& paths) = 0;

 protected:
  ~TdMasterTopology() = default;
};

// The usable modes of a GDI device for a shared mode: non-zero size and frequency, 16 or 32 bits
// per pixel, portrait ones counted as landscape, each once.
std::vector<TDBUS_DISPLAY_MODE> EnumerateUsableModes(const WCHAR* deviceName);

// How many attached displays the desktop was last arranged for in this process (0 outside link
// mode 1): a program, or a test acting as its user, can tell that the desktop it changes is no
// longer about to be arranged.
LONG DisplaysArranged();

class TdMasterDisplays {
 public:
  // `quietMs` 0: the OS class's quiet period.
  TdMasterDisplays(ITandorSocket* channel, TdTouchSlots* touch, TdMasterTopology* topology, DWORD quietMs = 0);
  ~TdMasterDisplays();
  TdMasterDisplays(const TdMasterDisplays&) = delete;
  TdMasterDisplays& operator=(const TdMasterDisplays&) = delete;

  HRESULT StartWorker();
  void StopWorker();

  // Activation on mode 1, deactivation on leaving it.
  void SetLinkMode(int mode);
  void SetExtendedPosition(int side);
  void SetMainDisplaySite(int site);
  HRESULT Attach(const BYTE* payload, const BYTE* descriptor);
  HRESULT Detach(ULONG displayId);
  // Wakes the worker in link mode 1.
  void NotifyDisplayChange();
  // In link mode 1: the configuration saved at activation comes back.
  void RestoreTopology();
  // Every slot released.
  void Shutdown();
  // The slots as they are now, copied under the lock (a topology is built from the copy outside it).
  TdRemoteDisplayTable CopySlots();
  int LinkMode();
  // How many quiet periods have ended (each one tries the arrangement when it is due).
  ULONG QuietPeriodsEnded();

 private:
  static DWORD WINAPI WorkerProc(LPVOID self);
  void Worker();
  void ArrangeOnce();
  void RestoreLocked();

  ITandorSocket* m_channel;
  TdTouchSlots* m_touch;
  TdMasterTopology* m_topology;
  DWORD m_quietMs;
  CRITICAL_SECTION m_lock;
  TdRemoteDisplayTable m_slots;
  std::vector<TdPathRecord> m_saved;
  TdDesktopBounds m_desktop;
  int m_linkMode = 0, m_side = 0, m_site = 0;
  bool m_arranged = false;
  ULONG m_quietPeriods = 0;
  HANDLE m_worker = nullptr, m_stop = nullptr, m_change = nullptr;
};

}  // namespace tdap
