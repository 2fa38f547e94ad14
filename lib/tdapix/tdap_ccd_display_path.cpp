#include "tdap_ccd_display_path.h"

#include <cstring>
#include <new>

#include <strsafe.h>

namespace {

constexpr ULONG kNameChars = 260;
constexpr ULONG kEdidBytes = 512;

class CTandorCcdDisplayAdapter : public KQC_Unknown, public ITandorCcdDisplayAdapter {
 public:
  CTandorCcdDisplayAdapter() : KQC_Unknown(nullptr) {}
  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorDisplayObject) || IsEqualGUID(riid, IID_ITandorDisplayAdapter) ||
        IsEqualGUID(riid, IID_ITandorCcdDisplayAdapter)) {
      return GetInterface(static_cast<ITandorCcdDisplayAdapter*>(this), ppv);
    }
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ULONG index, const BYTE* adapterId) {
    m_index = index;
    std::memcpy(m_id, adapterId, sizeof(m_id));
    const tdap::DisplayConfigFunctions config = tdap::DisplayConfig();
    if (config.getDeviceInfo == nullptr) return S_OK;
    DISPLAYCONFIG_ADAPTER_NAME name{};
    name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADAPTER_NAME;
    name.header.size = sizeof(name);
    std::memcpy(&name.header.adapterId.LowPart, m_id, 4);
    std::memcpy(&name.header.adapterId.HighPart, m_id + 4, 4);
    if (config.getDeviceInfo(&name.header) == ERROR_SUCCESS) {
      StringCchCopyW(m_devicePath, kNameChars, name.adapterDevicePath);
    }
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE GetIndex() override { return m_index; }
  HRESULT STDMETHODCALLTYPE GetAdapterId(BYTE* id) override {
    if (id == nullptr) return E_POINTER;
    std::memcpy(id, m_id, sizeof(m_id));
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE GetDevicePath(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(m_devicePath, buffer, size);
  }
  ULONG STDMETHODCALLTYPE GetDeviceString(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(m_deviceString, buffer, size);
  }

 private:
  ULONG m_index = 0;
  BYTE m_id[kTdapAdapterIdBytes] = {};
  WCHAR m_devicePath[kNameChars] = {};
  WCHAR m_deviceString[kNameChars] = {};
};

UINT32 PixelFormatOf(USHORT bitsPerPixel, UINT32 kept) {
  switch (bitsPerPixel) {
    case 8: return DISPLAYCONFIG_PIXELFORMAT_8BPP;
    case 16: return DISPLAYCONFIG_PIXELFORMAT_16BPP;
    case 24: return DISPLAYCONFIG_PIXELFORMAT_24BPP;
    case 32: return DISPLAYCONFIG_PIXELFORMAT_32BPP;
    default: return kept;
  }
}

class CTandorCcdDisplayPath : public KQC_Unknown, public ITandorCcdDisplayPath, public tdap::RemoteDisplayAnswer {
 public:
  CTandorCcdDisplayPath() : KQC_Unknown(nullptr) {}
  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorDisplayObject) || IsEqualGUID(riid, IID_ITandorDisplayPath) ||
        IsEqualGUID(riid, IID_ITandorCcdDisplayPath)) {
      return GetInterface(static_cast<ITandorCcdDisplayPath*>(this), ppv);
    }
    if (IsEqualGUID(riid, IID_ITandorRemoteDisplay) && m_remote != nullptr) {
      return GetInterface(static_cast<ITandorRemoteDisplay*>(this), ppv);
    }
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ITandorDisplayTopology* owner, ULONG index, ULONG systemIndex, const DISPLAYCONFIG_PATH_INFO* path,
               const DISPLAYCONFIG_MODE_INFO* sourceMode, const DISPLAYCONFIG_MODE_INFO* targetMode,
               const TdapRemoteDisplay* remote) {
    if (owner == nullptr || path == nullptr) return E_INVALIDARG;
    m_owner = owner;
    m_index = index;
    m_systemIndex = systemIndex;
    m_path = *path;
    m_remote = remote;
    if (sourceMode != nullptr) {
      m_sourceMode = sourceMode->sourceMode;
      m_hasSourceMode = true;
    }
    if (targetMode != nullptr) {
      m_targetMode = *targetMode;
      m_hasTargetMode = true;
    }
    ReadNames();
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE GetIndex() override { return m_index; }
  ULONG STDMETHODCALLTYPE GetSystemIndex() override { return m_systemIndex; }
  BOOL STDMETHODCALLTYPE IsActive() override { return (m_path.flags & DISPLAYCONFIG_PATH_ACTIVE) != 0; }
  HRESULT STDMETHODCALLTYPE SetActive(int on) override {
    m_path.flags = on ? DISPLAYCONFIG_PATH_ACTIVE : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSourceAdapter(ITandorDisplayAdapter** out) override {
    return FindAdapter(m_path.sourceInfo.adapterId, out);
  }
  ULONG STDMETHODCALLTYPE GetSourceId() override { return m_path.sourceInfo.id; }
  LONG STDMETHODCALLTYPE GetDisplayNumber() override { return m_displayNumber; }
  ULONG STDMETHODCALLTYPE GetDeviceName(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(m_deviceName, buffer, size);
  }
  BOOL STDMETHODCALLTYPE HasMode() override { return m_hasSourceMode; }
  HRESULT STDMETHODCALLTYPE GetMode(TdapPathMode* mode) override {
    if (mode == nullptr) return E_POINTER;
    if (!m_hasSourceMode) return E_ACCESSDENIED;
    static const USHORT kBits[] = {0, 8, 16, 24, 32};
    if (m_sourceMode.pixelFormat < DISPLAYCONFIG_PIXELFORMAT_8BPP ||
        m_sourceMode.pixelFormat > DISPLAYCONFIG_PIXELFORMAT_32BPP) {
      return E_FAIL;
    }
    *mode = TdapPathMode{static_cast<USHORT>(m_sourceMode.width), static_cast<USHORT>(m_sourceMode.height),
                         kBits[m_sourceMode.pixelFormat], 60, m_rotation, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMode(const TdapPathMode* mode) override {
    if (mode == nullptr) return E_POINTER;
    m_sourceMode.width = mode->width;
    m_sourceMode.height = mode->height;
    m_sourceMode.pixelFormat = PixelFormatOf(mode->bitsPerPixel, m_sourceMode.pixelFormat);
    m_rotation = mode->rotation;
    m_hasSourceMode = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPosition(SHORT* x, SHORT* y) override {
    if (x == nullptr || y == nullptr) return E_POINTER;
    if (!m_hasSourceMode) return E_ACCESSDENIED;
    *x = static_cast<SHORT>(m_sourceMode.position.x);
    *y = static_cast<SHORT>(m_sourceMode.position.y);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(int x, int y) override {
    m_sourceMode.position.x = static_cast<SHORT>(x);
    m_sourceMode.position.y = static_cast<SHORT>(y);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTargetAdapter(ITandorDisplayAdapter** out) override {
    return FindAdapter(m_path.targetInfo.adapterId, out);
  }
  ULONG STDMETHODCALLTYPE GetTargetId() override { return m_path.targetInfo.id; }
  ULONG STDMETHODCALLTYPE GetMonitorName(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(m_monitorName, buffer, size);
  }
  ULONG STDMETHODCALLTYPE GetMonitorDevicePath(WCHAR* buffer, ULONG size) override {
    return tdap::CopyDisplayString(m_monitorPath, buffer, size);
  }
  ULONG STDMETHODCALLTYPE GetRefreshRate() override {
    const DISPLAYCONFIG_RATIONAL& rate = m_targetMode.targetMode.targetVideoSignalInfo.vSyncFreq;
    if (rate.Denominator == 0) return 0;
    return static_cast<ULONG>(static_cast<double>(rate.Numerator) / rate.Denominator + 0.5);
  }
  ULONG STDMETHODCALLTYPE GetEdid(BYTE* buffer, ULONG size) override {
    if (buffer == nullptr || size == 0) return m_edidLength;
    const ULONG copied = m_edidLength < size ? m_edidLength : size;
    std::memcpy(buffer, m_edid, copied);
    return copied;
  }
  BOOL STDMETHODCALLTYPE IsRemoteDisplay() override { return m_remote != nullptr; }

  HRESULT STDMETHODCALLTYPE GetSourceModeInfo(DISPLAYCONFIG_SOURCE_MODE* mode) override {
    if (mode == nullptr) return E_POINTER;
    if (!m_hasSourceMode) return E_ACCESSDENIED;
    *mode = m_sourceMode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSourceModeInfo(const DISPLAYCONFIG_SOURCE_MODE* mode) override {
    if (mode == nullptr) return E_POINTER;
    m_sourceMode = *mode;
    m_hasSourceMode = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTargetSignalInfo(DISPLAYCONFIG_VIDEO_SIGNAL_INFO* signal) override {
    if (signal == nullptr) return E_POINTER;
    if (!m_hasTargetMode) return E_ACCESSDENIED;
    *signal = m_targetMode.targetMode.targetVideoSignalInfo;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTargetSignalInfo(const DISPLAYCONFIG_VIDEO_SIGNAL_INFO* signal) override {
    if (signal == nullptr) return E_POINTER;
    m_targetMode.targetMode.targetVideoSignalInfo = *signal;
    m_hasTargetMode = true;
    return S_OK;
  }

 private:
  HRESULT FindAdapter(const LUID& luid, ITandorDisplayAdapter** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    BYTE id[kTdapAdapterIdBytes];
    tdap::AdapterIdOf(luid, id);
    return m_owner->FindAdapter(out, id);
  }

  void ReadNames() {
    const tdap::DisplayConfigFunctions config = tdap::DisplayConfig();
    if (config.getDeviceInfo == nullptr) return;
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof(source), m_path.sourceInfo.adapterId,
                     m_path.sourceInfo.id};
    if (config.getDeviceInfo(&source.header) == ERROR_SUCCESS) {
      StringCchCopyW(m_deviceName, kNameChars, source.viewGdiDeviceName);
      m_displayNumber = DisplayNumberOf(m_deviceName);
    }
    DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
    target.header = {DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, sizeof(target), m_path.targetInfo.adapterId,
                     m_path.targetInfo.id};
    if (config.getDeviceInfo(&target.header) != ERROR_SUCCESS) return;
    if (target.monitorFriendlyDeviceName[0] != 0) {
      StringCchCopyW(m_monitorName, kNameChars, target.monitorFriendlyDeviceName);
    }
    if (target.monitorDevicePath[0] != 0) {
      StringCchCopyW(m_monitorPath, kNameChars, target.monitorDevicePath);
      m_edidLength = ReadMonitorEdid(m_monitorPath, m_edid);
    }
  }

  // The n of "\\.\DISPLAYn", or -1.
  static LONG DisplayNumberOf(const WCHAR* name) {
    static const WCHAR kPrefix[] = u"\\\\.\\DISPLAY";
    const size_t prefix = sizeof(kPrefix) / sizeof(WCHAR) - 1;
    for (size_t i = 0; i < prefix; ++i) {
      if (name[i] != kPrefix[i]) return -1;
    }
    if (name[prefix] < u'0' || name[prefix] > u'9') return -1;
    LONG number = 0;
    for (const WCHAR* c = name + prefix; *c >= u'0' && *c <= u'9'; ++c) number = number * 10 + (*c - u'0');
    return number;
  }

  ITandorDisplayTopology* m_owner = nullptr;  // the topology holds this path, not the other way
  ULONG m_index = 0, m_systemIndex = 0;
  LONG m_displayNumber = -1;
  WCHAR m_deviceName[kNameChars] = {};
  DISPLAYCONFIG_PATH_INFO m_path{};
  DISPLAYCONFIG_SOURCE_MODE m_sourceMode{};
  bool m_hasSourceMode = false;
  DISPLAYCONFIG_MODE_INFO m_targetMode{};
  bool m_hasTargetMode = false;
  BYTE m_rotation = 1;
  WCHAR m_monitorName[kNameChars] = {};
  WCHAR m_monitorPath[kNameChars] = {};
  BYTE m_edid[kEdidBytes] = {};
  ULONG m_edidLength = 0;
};

}  // namespace

ULONG ReadMonitorEdid(const WCHAR* monitorDevicePath, BYTE (&edid)[512]) {
  static const WCHAR kPrefix[] = u"\\\\?\\";
  size_t length = 0;
  while (monitorDevicePath[length] != 0) ++length;
  if (length <= 4 || std::memcmp(monitorDevicePath, kPrefix, 4 * sizeof(WCHAR)) != 0) return 0;
  // "\\?\DISPLAY#<hardware id>#<instance>#{class}" names Enum\DISPLAY\<hardware id>\<instance>.
  WCHAR device[kNameChars] = {};
  size_t out = 0;
  for (size_t i = 4; i < length && out < kNameChars - 1; ++i) {
    if (monitorDevicePath[i] == u'{') {
      if (out > 0) --out;  // the character before the class ends the device
      break;
    }
    device[out++] = monitorDevicePath[i] == u'#' ? u'\\' : monitorDevicePath[i];
  }
  device[out] = 0;
  WCHAR key[kNameChars * 2] = {};
  if (FAILED(StringCchPrintfW(key, kNameChars * 2, u"SYSTEM\\CurrentControlSet\\Enum\\%s\\Device Parameters", device))) {
    return 0;
  }
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return 0;
  DWORD type = 0, size = 0;
  ULONG read = 0;
  if (RegQueryValueExW(opened, u"EDID", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size != 0 &&
      size <= kEdidBytes) {
    DWORD got = kEdidBytes;
    if (RegQueryValueExW(opened, u"EDID", nullptr, &type, edid, &got) == ERROR_SUCCESS) read = got;
  }
  RegCloseKey(opened);
  return read;
}

HRESULT CreateCcdDisplayAdapter(ITandorCcdDisplayAdapter** out, ULONG index, const BYTE* adapterId) {
  if (out == nullptr || adapterId == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorCcdDisplayAdapter(), IID_ITandorCcdDisplayAdapter,
                        reinterpret_cast<void**>(out),
                        [&](CTandorCcdDisplayAdapter* adapter) { return adapter->Init(index, adapterId); });
}

HRESULT CreateCcdDisplayPath(ITandorCcdDisplayPath** out, ITandorDisplayTopology* owner, ULONG index,
                             ULONG systemIndex, const DISPLAYCONFIG_PATH_INFO* path,
                             const DISPLAYCONFIG_MODE_INFO* sourceMode, const DISPLAYCONFIG_MODE_INFO* targetMode,
                             const TdapRemoteDisplay* remote) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorCcdDisplayPath(), IID_ITandorCcdDisplayPath,
                        reinterpret_cast<void**>(out), [&](CTandorCcdDisplayPath* p) {
                          return p->Init(owner, index, systemIndex, path, sourceMode, targetMode, remote);
                        });
}
