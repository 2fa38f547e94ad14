#include "tdap_gdi_display_path.h"

#include <cstring>
#include <new>

namespace {

bool StartsWithIgnoringCase(const WCHAR* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    WCHAR c = *text;
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
    if (c != static_cast<WCHAR>(*prefix)) return false;
  }
  return true;
}

class CTandorGdiDisplayPath : public KQC_Unknown, public ITandorGdiDisplayPath, public tdap::RemoteDisplayAnswer {
 public:
  CTandorGdiDisplayPath() : KQC_Unknown(nullptr) {}
  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorDisplayObject) || IsEqualGUID(riid, IID_ITandorDisplayPath) ||
        IsEqualGUID(riid, IID_ITandorGdiDisplayPath)) {
      return GetInterface(static_cast<ITandorGdiDisplayPath*>(this), ppv);
    }
    if (IsEqualGUID(riid, IID_ITandorRemoteDisplay) && m_remote != nullptr) {
      return GetInterface(static_cast<ITandorRemoteDisplay*>(this), ppv);
    }
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ITandorDisplayTopology* owner, ULONG index, ULONG systemIndex, const TdapGdiDisplayRecord* record) {
    if (owner == nullptr || record == nullptr) return E_INVALIDARG;
    m_owner = owner;
    m_index = index;
    m_systemIndex = systemIndex;
    m_record = *record;
    m_remote = record->remote;
    std::memcpy(m_deviceName, record->queried.deviceName, sizeof(record->queried.deviceName));
    m_mode.dmSize = sizeof(m_mode);
    EnumDisplaySettingsW(m_deviceName, ENUM_CURRENT_SETTINGS, &m_mode);
    m_driverFlag = StartsWithIgnoringCase(m_mode.dmDeviceName, "intelgfx") ? FALSE : TRUE;
    if (m_remote != nullptr) {
      if (m_mode.dmPelsWidth == 0 || m_mode.dmPelsHeight == 0) {
        m_mode.dmPelsWidth = m_remote->width;
        m_mode.dmPelsHeight = m_remote->height;
      }
      if (m_mode.dmBitsPerPel == 0) m_mode.dmBitsPerPel = m_remote->bitsPerPixel;
      if (m_mode.dmDisplayFrequency == 0) m_mode.dmDisplayFrequency = 60;
    }
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE GetIndex() override { return m_index; }
  ULONG STDMETHODCALLTYPE GetSystemIndex() override { return m_systemIndex; }
  BOOL STDMETHODCALLTYPE IsActive() override {
    return (m_record.queried.stateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
  }
  HRESULT STDMETHODCALLTYPE SetActive(int on) override {
    if (on) {
      m_record.queried.stateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    } else {
      m_record.queried.stateFlags &= ~DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    }
    return S_OK;
  }
  // The GDI topology keeps no adapters.
  HRESULT STDMETHODCALLTYPE GetSourceAdapter(ITandorDisplayAdapter** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return m_owner->FindAdapter(out, m_record.adapterId);
  }
  ULONG STDMETHODCALLTYPE GetSourceId() override { return m_record.sourceId; }
  LONG STDMETHODCALLTYPE GetDisplayNumber() override { return static_cast<LONG>(m_record.displayNumber); }
  ULONG STDMETHODCALLTYPE GetDeviceName(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(m_deviceName, buffer, size);
  }
  BOOL STDMETHODCALLTYPE HasMode() override { return TRUE; }
  HRESULT STDMETHODCALLTYPE GetMode(TdapPathMode* mode) override {
    if (mode == nullptr) return E_POINTER;
    *mode = TdapPathMode{static_cast<USHORT>(m_mode.dmPelsWidth), static_cast<USHORT>(m_mode.dmPelsHeight),
                         static_cast<USHORT>(m_mode.dmBitsPerPel), static_cast<USHORT>(m_mode.dmDisplayFrequency),
                         m_rotation, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMode(const TdapPathMode* mode) override {
    if (mode == nullptr) return E_POINTER;
    m_mode.dmPelsWidth = mode->width;
    m_mode.dmPelsHeight = mode->height;
    m_mode.dmBitsPerPel = mode->bitsPerPixel;
    m_mode.dmDisplayFrequency = mode->refreshRate;
    m_rotation = mode->rotation;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPosition(SHORT* x, SHORT* y) override {
    if (x == nullptr || y == nullptr) return E_POINTER;
    *x = static_cast<SHORT>(m_mode.dmPosition.x);
    *y = static_cast<SHORT>(m_mode.dmPosition.y);
    return S_OK;
  }
  // (0, 0) makes the device primary unless it mirrors or shows a remote session.
  HRESULT STDMETHODCALLTYPE SetPosition(int x, int y) override {
    m_mode.dmPosition.x = static_cast<SHORT>(x);
    m_mode.dmPosition.y = static_cast<SHORT>(y);
    const DWORD notPrimary = DISPLAY_DEVICE_MIRRORING_DRIVER | kTdapDisplayDeviceRemote;
    if (x == 0 && y == 0 && (m_record.queried.stateFlags & notPrimary) == 0) {
      m_record.queried.stateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    } else {
      m_record.queried.stateFlags &= ~DISPLAY_DEVICE_PRIMARY_DEVICE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTargetAdapter(ITandorDisplayAdapter** out) override { return GetSourceAdapter(out); }
  ULONG STDMETHODCALLTYPE GetTargetId() override { return m_record.targetId; }
  ULONG STDMETHODCALLTYPE GetMonitorName(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(u"", buffer, size);
  }
  ULONG STDMETHODCALLTYPE GetMonitorDevicePath(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(u"", buffer, size);
  }
  ULONG STDMETHODCALLTYPE GetRefreshRate() override { return m_mode.dmDisplayFrequency; }
  ULONG STDMETHODCALLTYPE GetEdid(BYTE*, ULONG) override { return 0; }  // never known here
  BOOL STDMETHODCALLTYPE IsRemoteDisplay() override { return m_remote != nullptr; }

  HRESULT STDMETHODCALLTYPE GetDevMode(DEVMODEW* mode) override {
    if (mode == nullptr) return E_POINTER;
    *mode = m_mode;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetAssociatedId() override { return m_record.associatedId; }
  ULONG STDMETHODCALLTYPE GetStateFlags() override { return m_record.queried.stateFlags; }
  BOOL STDMETHODCALLTYPE GetDriverFlag() override { return m_driverFlag; }

 private:
  ITandorDisplayTopology* m_owner = nullptr;  // the topology holds this path, not the other way
  ULONG m_index = 0, m_systemIndex = 0;
  TdapGdiDisplayRecord m_record{};
  DEVMODEW m_mode{};
  BYTE m_rotation = 1;
  BOOL m_driverFlag = TRUE;
  WCHAR m_deviceName[32] = {};
};

}  // namespace

HRESULT CreateGdiDisplayPath(ITandorGdiDisplayPath** out, ITandorDisplayTopology* owner, ULONG index,
                             ULONG systemIndex, const TdapGdiDisplayRecord* record) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorGdiDisplayPath(), IID_ITandorGdiDisplayPath,
                        reinterpret_cast<void**>(out),
                        [&](CTandorGdiDisplayPath* path) { return path->Init(owner, index, systemIndex, record); });
}
