#include "tdap_ccd_display_topology.h"

#include <cstring>
#include <new>

#include "tdap_ccd_display_path.h"

namespace {

constexpr UINT32 kCommitFlags = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE | SDC_ALLOW_CHANGES;

template <typename Record>
bool SameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0);
}

class CTandorCcdDisplayTopology : public CTandorDisplayTopology {
 public:
  HRESULT Init(const TdapRemoteDisplaySlot* slots, ULONG count) {
    m_config = tdap::DisplayConfig();
    if (!m_config.Complete()) return E_FAIL;
    return InitBase(slots, count);
  }

  HRESULT STDMETHODCALLTYPE Refresh() override {
    EnterCriticalSection(&m_lock);
    Query();
    HRESULT hr = S_OK;
    // An unchanged configuration keeps its objects.
    if (!SameRecords(m_queryPaths, m_currentPaths) || !SameRecords(m_queryModes, m_currentModes)) {
      ReleaseObjects();
      m_currentPaths = m_queryPaths;
      m_currentModes = m_queryModes;
      hr = BuildObjects();
      if (FAILED(hr)) {
        ReleaseObjects();
        m_currentPaths.clear();
        m_currentModes.clear();
      }
    }
    LeaveCriticalSection(&m_lock);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Commit() override {
    EnterCriticalSection(&m_lock);
    HRESULT hr = E_FAIL;
    if (!m_currentPaths.empty()) hr = Apply();
    InvalidateRect(nullptr, nullptr, FALSE);
    InvalidateRect(nullptr, nullptr, TRUE);
    LeaveCriticalSection(&m_lock);
    return hr;
  }

 private:
  // A failed query is a configuration without paths.
  void Query() {
    UINT32 paths = 0, modes = 0;
    m_queryPaths.clear();
    m_queryModes.clear();
    if (m_config.getBufferSizes(QDC_ALL_PATHS, &paths, &modes) != ERROR_SUCCESS) return;
    m_queryPaths.assign(paths, DISPLAYCONFIG_PATH_INFO{});
    m_queryModes.assign(modes, DISPLAYCONFIG_MODE_INFO{});
    if (m_config.query(QDC_ALL_PATHS, &paths, m_queryPaths.data(), &modes, m_queryModes.data(), nullptr) !=
        ERROR_SUCCESS) {
      m_queryPaths.clear();
      m_queryModes.clear();
      return;
    }
    m_queryPaths.resize(paths);
    m_queryModes.resize(modes);
  }

  HRESULT BuildObjects() {
    for (const DISPLAYCONFIG_PATH_INFO& path : m_currentPaths) {
      if (!path.targetInfo.targetAvailable) continue;
      for (const LUID* luid : {&path.sourceInfo.adapterId, &path.targetInfo.adapterId}) {
        const HRESULT hr = AddAdapter(*luid);
        if (FAILED(hr)) return hr;
      }
    }
    for (size_t i = 0; i < m_currentPaths.size(); ++i) {
      const DISPLAYCONFIG_PATH_INFO& path = m_currentPaths[i];
      if (!path.targetInfo.targetAvailable) continue;
      ITandorCcdDisplayPath* object = nullptr;
      const HRESULT hr = CreateCcdDisplayPath(&object, this, static_cast<ULONG>(m_paths.size()), static_cast<ULONG>(i),
                                              &path, ModeAt(path.sourceInfo.modeInfoIdx),
                                              ModeAt(path.targetInfo.modeInfoIdx),
                                              tdap::RemoteDisplayOfTarget(m_remotes, path.targetInfo.id));
      if (FAILED(hr)) return hr;
      m_paths.push_back(object);
    }
    return S_OK;
  }

  const DISPLAYCONFIG_MODE_INFO* ModeAt(UINT32 index) const {
    if (index == DISPLAYCONFIG_PATH_MODE_IDX_INVALID || index >= m_currentModes.size()) return nullptr;
    return &m_currentModes[index];
  }

  // Each adapter once, newest at the head, its index the count before it.
  HRESULT AddAdapter(const LUID& luid) {
    BYTE id[kTdapAdapterIdBytes];
    tdap::AdapterIdOf(luid, id);
    for (ITandorDisplayAdapter* adapter : m_adapters) {
      BYTE own[kTdapAdapterIdBytes] = {};
      if (SUCCEEDED(adapter->GetAdapterId(own)) && std::memcmp(own, id, sizeof(own)) == 0) return S_OK;
    }
    ITandorCcdDisplayAdapter* adapter = nullptr;
    const HRESULT hr = CreateCcdDisplayAdapter(&adapter, static_cast<ULONG>(m_adapters.size()), id);
    if (FAILED(hr)) return hr;
    m_adapters.insert(m_adapters.begin(), adapter);
    return S_OK;
  }

  // The paths as the objects now have them; two active paths on one source share its mode (a
  // clone), and no target modes go with them.
  HRESULT Apply() {
    std::vector<DISPLAYCONFIG_PATH_INFO> paths = m_currentPaths;
    const size_t n = paths.size();
    std::vector<DISPLAYCONFIG_MODE_INFO> modes = m_currentModes;
    const size_t capacity = 2 * n > m_currentModes.size() + n ? 2 * n : m_currentModes.size() + n;
    modes.resize(capacity, DISPLAYCONFIG_MODE_INFO{});
    size_t nextFree = m_currentModes.size();
    for (ITandorDisplayPath* object : m_paths) {
      ITandorCcdDisplayPath* ccd = static_cast<ITandorCcdDisplayPath*>(object);
      DISPLAYCONFIG_PATH_INFO& path = paths[object->GetSystemIndex()];
      if (!object->IsActive()) {
        path.flags = 0;
        path.targetInfo.statusFlags &= ~DISPLAYCONFIG_TARGET_IN_USE;
        continue;
      }
      path.flags |= DISPLAYCONFIG_PATH_ACTIVE;
      path.sourceInfo.statusFlags |= DISPLAYCONFIG_SOURCE_IN_USE;
      path.targetInfo.statusFlags |= DISPLAYCONFIG_TARGET_IN_USE;
      if (path.sourceInfo.modeInfoIdx == DISPLAYCONFIG_PATH_MODE_IDX_INVALID || path.sourceInfo.modeInfoIdx >= capacity) {
        if (nextFree >= capacity) return E_FAIL;
        DISPLAYCONFIG_MODE_INFO& added = modes[nextFree];
        added.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
        added.id = path.sourceInfo.id;
        added.adapterId = path.sourceInfo.adapterId;
        path.sourceInfo.modeInfoIdx = static_cast<UINT32>(nextFree++);
      }
      ccd->GetSourceModeInfo(&modes[path.sourceInfo.modeInfoIdx].sourceMode);
      if (path.targetInfo.modeInfoIdx != DISPLAYCONFIG_PATH_MODE_IDX_INVALID && path.targetInfo.modeInfoIdx < capacity) {
        ccd->GetTargetSignalInfo(&modes[path.targetInfo.modeInfoIdx].targetMode.targetVideoSignalInfo);
      }
    }
    std::vector<DISPLAYCONFIG_MODE_INFO> final;
    for (DISPLAYCONFIG_PATH_INFO& path : paths) {
      path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
      if ((path.flags & DISPLAYCONFIG_PATH_ACTIVE) == 0) {
        path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
        continue;
      }
      const DISPLAYCONFIG_MODE_INFO source = modes[path.sourceInfo.modeInfoIdx];
      UINT32 shared = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
      for (size_t i = 0; i < final.size() && shared == DISPLAYCONFIG_PATH_MODE_IDX_INVALID; ++i) {
        if (final[i].id == path.sourceInfo.id) shared = static_cast<UINT32>(i);
      }
      if (shared == DISPLAYCONFIG_PATH_MODE_IDX_INVALID) {
        shared = static_cast<UINT32>(final.size());
        final.push_back(source);
      }
      path.sourceInfo.modeInfoIdx = shared;
    }
    const LONG result = m_config.set(static_cast<UINT32>(n), paths.data(), static_cast<UINT32>(final.size()),
                                     final.data(), kCommitFlags);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
  }

  tdap::DisplayConfigFunctions m_config;
  std::vector<DISPLAYCONFIG_PATH_INFO> m_queryPaths, m_currentPaths;
  std::vector<DISPLAYCONFIG_MODE_INFO> m_queryModes, m_currentModes;
};

}  // namespace

HRESULT CreateCcdDisplayTopology(ITandorDisplayTopology** out, const TdapRemoteDisplaySlot* slots, ULONG count) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorCcdDisplayTopology(), IID_ITandorDisplayTopology,
                        reinterpret_cast<void**>(out),
                        [&](CTandorCcdDisplayTopology* topology) { return topology->Init(slots, count); });
}
