// What the two topologies and their objects share: the base topology (its lock, the copies of the
// remote displays, the adapter list and the path array with their lookups), the string getters'
// rule, the answer of a path that carries a remote display, and the display-configuration
// functions the module looked up.
#pragma once

#include <windows.h>

#include <vector>

#include "kq_unknown.h"
#include "tdap_display_topology.h"

namespace tdap {

struct DisplayConfigFunctions {
  decltype(&GetDisplayConfigBufferSizes) getBufferSizes = nullptr;
  decltype(&QueryDisplayConfig) query = nullptr;
  decltype(&DisplayConfigGetDeviceInfo) getDeviceInfo = nullptr;
  decltype(&SetDisplayConfig) set = nullptr;
  bool Complete() const { return getBufferSizes && query && getDeviceInfo && set; }
};

// The four functions, or none unless all four were found.
DisplayConfigFunctions DisplayConfig();

// An adapter's id: its LUID and 8 zero bytes.
void AdapterIdOf(const LUID& luid, BYTE* id);

// The string getters' rule: a null buffer or size 0 gives the length; otherwise at most size - 1
// characters and the terminator, and the count copied.
ULONG CopyDisplayString(const WCHAR* text, WCHAR* buffer, ULONG size);

// The remote display whose link display number, plus the remote target base, is `targetId` with
// bit 7 cleared; null for none.
const TdapRemoteDisplay* RemoteDisplayOfTarget(const std::vector<TdapRemoteDisplay>& displays, ULONG targetId);

// ITandorRemoteDisplay of a path, over the topology's copy (null: no remote display).
class RemoteDisplayAnswer : public ITandorRemoteDisplay {
 public:
  ULONG STDMETHODCALLTYPE GetRemoteDisplayId() override;
  HRESULT STDMETHODCALLTYPE GetRemoteMode(SHORT* width, SHORT* height, SHORT* bitsPerPixel) override;
  HRESULT STDMETHODCALLTYPE GetRemotePosition(SHORT* x, SHORT* y) override;

 protected:
  ~RemoteDisplayAnswer() = default;
  const TdapRemoteDisplay* m_remote = nullptr;
};

}  // namespace tdap

class CTandorDisplayTopology : public KQC_Unknown, public ITandorDisplayTopology {
 public:
  CTandorDisplayTopology();
  ~CTandorDisplayTopology() override;

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ULONG STDMETHODCALLTYPE GetAdapterCount() override;
  HRESULT STDMETHODCALLTYPE GetAdapter(ITandorDisplayAdapter** out, ULONG index) override;
  HRESULT STDMETHODCALLTYPE FindAdapter(ITandorDisplayAdapter** out, const BYTE* id) override;
  ULONG STDMETHODCALLTYPE GetPathCount() override;
  HRESULT STDMETHODCALLTYPE GetPath(ITandorDisplayPath** out, ULONG index) override;
  HRESULT STDMETHODCALLTYPE FindPath(ITandorDisplayPath** out, ULONG key, ULONG key2, ULONG by) override;

 protected:
  // Copies the slots whose link display number is known, then refreshes.
  HRESULT InitBase(const TdapRemoteDisplaySlot* slots, ULONG count);
  void ReleaseObjects();

  CRITICAL_SECTION m_lock;
  std::vector<TdapRemoteDisplay> m_remotes;  // kept in place: paths point into it
  std::vector<ITandorDisplayAdapter*> m_adapters;  // newest first
  std::vector<ITandorDisplayPath*> m_paths;
};
