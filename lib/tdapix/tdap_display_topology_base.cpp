#include "tdap_display_topology_base.h"

#include <cstring>

namespace tdap {

void AdapterIdOf(const LUID& luid, BYTE* id) {
  std::memset(id, 0, kTdapAdapterIdBytes);
  std::memcpy(id, &luid.LowPart, sizeof(luid.LowPart));
  std::memcpy(id + 4, &luid.HighPart, sizeof(luid.HighPart));
}

ULONG CopyDisplayString(const WCHAR* text, WCHAR* buffer, ULONG size) {
  ULONG length = 0;
  while (text[length] != 0) ++length;
  if (buffer == nullptr || size == 0) return length;
  const ULONG copied = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, text, copied * sizeof(WCHAR));
  buffer[copied] = 0;
  return copied;
}

const TdapRemoteDisplay* RemoteDisplayOfTarget(const std::vector<TdapRemoteDisplay>& displays, ULONG targetId) {
  const ULONG target = targetId & ~0x80u;
  for (const TdapRemoteDisplay& display : displays) {
    if ((static_cast<ULONG>(display.linkDisplayNumber) | kTdapRemoteTargetBase) == target) return &display;
  }
  return nullptr;
}

ULONG RemoteDisplayAnswer::GetRemoteDisplayId() { return m_remote != nullptr ? m_remote->displayId : 0xFFFFFFFFu; }

HRESULT RemoteDisplayAnswer::GetRemoteMode(SHORT* width, SHORT* height, SHORT* bitsPerPixel) {
  if (m_remote == nullptr) return E_FAIL;
  if (width == nullptr || height == nullptr || bitsPerPixel == nullptr) return E_POINTER;
  *width = static_cast<SHORT>(m_remote->width);
  *height = static_cast<SHORT>(m_remote->height);
  *bitsPerPixel = static_cast<SHORT>(m_remote->bitsPerPixel);
  return S_OK;
}

HRESULT RemoteDisplayAnswer::GetRemotePosition(SHORT* x, SHORT* y) {
  if (m_remote == nullptr) return E_FAIL;
  if (x == nullptr || y == nullptr) return E_POINTER;
  *x = m_remote->x;
  *y = m_remote->y;
  return S_OK;
}

}  // namespace tdap

CTandorDisplayTopology::CTandorDisplayTopology() : KQC_Unknown(nullptr) { InitializeCriticalSection(&m_lock); }

CTandorDisplayTopology::~CTandorDisplayTopology() {
  ReleaseObjects();
  DeleteCriticalSection(&m_lock);
}

HRESULT CTandorDisplayTopology::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualGUID(riid, IID_ITandorDisplayTopology)) {
    return GetInterface(static_cast<ITandorDisplayTopology*>(this), ppv);
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTandorDisplayTopology::InitBase(const TdapRemoteDisplaySlot* slots, ULONG count) {
  for (ULONG i = 0; slots != nullptr && i < count; ++i) {
    const TdapRemoteDisplaySlot& slot = slots[i];
    if (slot.linkDisplayNumber == -1 || slot.length == 0 || slot.descriptor == nullptr) continue;
    TdapRemoteDisplay copy;
    copy.descriptor.assign(slot.descriptor, slot.descriptor + slot.length);
    if (slot.length >= sizeof(ULONG)) std::memcpy(&copy.displayId, slot.descriptor, sizeof(ULONG));
    copy.width = slot.width;
    copy.height = slot.height;
    copy.bitsPerPixel = slot.bitsPerPixel;
    copy.x = slot.x;
    copy.y = slot.y;
    copy.linkDisplayNumber = slot.linkDisplayNumber;
    m_remotes.push_back(std::move(copy));
  }
  return Refresh();
}

void CTandorDisplayTopology::ReleaseObjects() {
  for (ITandorDisplayPath* path : m_paths) path->Release();
  m_paths.clear();
  for (ITandorDisplayAdapter* adapter : m_adapters) adapter->Release();
  m_adapters.clear();
}

ULONG CTandorDisplayTopology::GetAdapterCount() {
  EnterCriticalSection(&m_lock);
  const ULONG count = static_cast<ULONG>(m_adapters.size());
  LeaveCriticalSection(&m_lock);
  return count;
}

HRESULT CTandorDisplayTopology::GetAdapter(ITandorDisplayAdapter** out, ULONG index) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  EnterCriticalSection(&m_lock);
  if (index < m_adapters.size()) {
    *out = m_adapters[index];
    (*out)->AddRef();
  }
  LeaveCriticalSection(&m_lock);
  return *out != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CTandorDisplayTopology::FindAdapter(ITandorDisplayAdapter** out, const BYTE* id) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (id == nullptr) return E_NOINTERFACE;
  EnterCriticalSection(&m_lock);
  for (ITandorDisplayAdapter* adapter : m_adapters) {
    BYTE own[kTdapAdapterIdBytes] = {};
    if (SUCCEEDED(adapter->GetAdapterId(own)) && std::memcmp(own, id, sizeof(own)) == 0) {
      *out = adapter;
      adapter->AddRef();
      break;
    }
  }
  LeaveCriticalSection(&m_lock);
  return *out != nullptr ? S_OK : E_NOINTERFACE;
}

ULONG CTandorDisplayTopology::GetPathCount() {
  EnterCriticalSection(&m_lock);
  const ULONG count = static_cast<ULONG>(m_paths.size());
  LeaveCriticalSection(&m_lock);
  return count;
}

HRESULT CTandorDisplayTopology::GetPath(ITandorDisplayPath** out, ULONG index) {
  return FindPath(out, index, 0, kTdapFindPathByIndex);
}

HRESULT CTandorDisplayTopology::FindPath(ITandorDisplayPath** out, ULONG key, ULONG key2, ULONG by) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  EnterCriticalSection(&m_lock);
  for (size_t i = 0; i < m_paths.size() && *out == nullptr; ++i) {
    ITandorDisplayPath* path = m_paths[i];
    const bool match =
        (by == kTdapFindPathByIndex && i == key) ||
        (by == kTdapFindPathByDisplayNumber && path->GetDisplayNumber() == static_cast<LONG>(key)) ||
        (by == kTdapFindPathBySourceAndTarget && path->GetSourceId() == key && path->GetTargetId() == key2);
    if (match) {
      *out = path;
      path->AddRef();
    }
  }
  LeaveCriticalSection(&m_lock);
  return *out != nullptr ? S_OK : E_NOINTERFACE;
}
