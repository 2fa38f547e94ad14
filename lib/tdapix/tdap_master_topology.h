// The display topology as the master graphic uses it: snapshots and fresh topologies made by the
// topology factory from the remote display slots, their paths read into path records (a path that
// shows a remote display with its size and place on the peer's desktop), and arranged records
// written back and committed.
#pragma once

#include <windows.h>

#include <vector>

#include "tdap_display_topology.h"
#include "tdap_master_displays.h"

namespace tdap {

// The slots as the topology factory takes them: pointers into `table`'s descriptors.
std::vector<TdapRemoteDisplaySlot> TopologySlotsOf(const TdRemoteDisplayTable& table);

// The path records of `topology`, one per path in its order; false when a path cannot be read.
bool ReadPathRecords(ITandorDisplayTopology* topology, std::vector<TdPathRecord>& records);

class TdTopologyOfDevice final : public TdMasterTopology {
 public:
  explicit TdTopologyOfDevice(const WCHAR* devicePath);
  ~TdTopologyOfDevice();
  TdTopologyOfDevice(const TdTopologyOfDevice&) = delete;
  TdTopologyOfDevice& operator=(const TdTopologyOfDevice&) = delete;

  bool TakeSnapshot(const TdRemoteDisplayTable& slots, std::vector<TdPathRecord>& saved) override;
  void RestoreSnapshot() override;
  void DropSnapshot() override;
  bool CapturePaths(const TdRemoteDisplayTable& slots, std::vector<TdPathRecord>& paths) override;
  void CommitPaths(const std::vector<TdPathRecord>& paths) override;

  // A fresh topology of the slots, with one reference for the caller.
  HRESULT Create(const TdRemoteDisplayTable& slots, ITandorDisplayTopology** out);

 private:
  static void Drop(ITandorDisplayTopology*& topology);
  // Before the Windows 7 class the GDI devices of the active remote displays are detached first.
  void DetachRemoteGdiDevices();

  std::vector<WCHAR> m_devicePath;
  ITandorDisplayTopology* m_snapshot = nullptr;
  ITandorDisplayTopology* m_fresh = nullptr;
};

}  // namespace tdap
