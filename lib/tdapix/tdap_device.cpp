#include "tdap_device.h"

#include <cstring>
#include <new>

#include <strsafe.h>

#include "kq_thread.h"
#include "tdap_flag.h"
#include "tdap_graphic.h"
#include "tdap_library.h"
#include "tdap_lock_hold.h"
#include "tdbus_ioctl.h"
#include "tdbuspci_guid.h"

namespace {

constexpr ULONG kEepromProductIdentity = 201;
constexpr ULONG kEepromBrandNumber = 200;
// The product identities of the maker's own products.
constexpr ULONG kProductIdentityFirst = 0x1000;
constexpr ULONG kProductIdentityLast = 0x1FFF;
constexpr USHORT kBrandControlVersion = 0x100;
constexpr DWORD kFinalEventPauseMs = 1000;

using tdap::LockHold;

}  // namespace

extern "C" HRESULT CreateTandorDevice(ITandorDevice** out, IUnknown* outer, const GUID* interfaceClass,
                                      const WCHAR* devicePath, HWND notifyWindow) {
  return CTandorDevice::Create(out, outer, interfaceClass, devicePath, notifyWindow);
}

HRESULT CTandorDevice::Create(ITandorDevice** out, IUnknown* outer, const GUID* interfaceClass,
                              const WCHAR* devicePath, HWND notifyWindow) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorDevice(outer), IID_ITandorDevice, reinterpret_cast<void**>(out),
                        [&](CTandorDevice* device) { return device->Init(interfaceClass, devicePath, notifyWindow); });
}

CTandorDevice::CTandorDevice(IUnknown* outer) : KQC_Unknown(outer), m_remoteName(u"") {
  for (CRITICAL_SECTION& lock : m_locks) InitializeCriticalSection(&lock);
  m_ownHost = tdap::LocalHostInfo();
  m_ownHost.instanceId = (static_cast<ULONGLONG>(GetCurrentProcessId()) << 32) | timeGetTime();
  const tdap::JpegSettings jpeg = tdap::Jpeg();
  m_samplingFormat = jpeg.samplingFormat;
  m_quality = jpeg.quality;
  m_throughput = jpeg.throughput;
}

CTandorDevice::~CTandorDevice() {
  {
    LockHold hold(m_locks[kObjectLock]);
    Uninit();
  }
  for (CRITICAL_SECTION& lock : m_locks) DeleteCriticalSection(&lock);
}

HRESULT CTandorDevice::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualGUID(riid, IID_ITandorDevice)) return GetInterface(static_cast<ITandorDevice*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITandorInput)) return GetInterface(static_cast<ITandorInput*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITandorGraphic)) {
    EnterCriticalSection(&m_locks[kGraphicLock]);
    const HRESULT hr = m_graphic != nullptr ? m_graphic->QueryInterface(riid, ppv) : E_NOINTERFACE;
    LeaveCriticalSection(&m_locks[kGraphicLock]);
    return hr;
  }
  if (IsEqualGUID(riid, IID_ITandorInputAgent)) return GetInterface(static_cast<ITandorInputAgent*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITandorInstance)) {
    if (!IsSet(m_peerOffersInstance)) return E_NOINTERFACE;
    return GetInterface(static_cast<ITandorInstance*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_ITandorBrandControl)) return GetInterface(static_cast<ITandorBrandControl*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITandorTransferCapability)) {
    return GetInterface(static_cast<ITandorTransferCapability*>(this), ppv);
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTandorDevice::Init(const GUID* interfaceClass, const WCHAR* devicePath, HWND notifyWindow) {
  if (interfaceClass == nullptr || devicePath == nullptr || devicePath[0] == 0) return E_INVALIDARG;
  m_notifyWindow = notifyWindow;
  // A path that does not fit is refused rather than cut: a cut one could name another device.
  if (FAILED(StringCchCopyW(m_devicePath, TDAP_PATH_CHARS, devicePath))) return E_INVALIDARG;
  m_controllerSide = IsEqualGUID(*interfaceClass, GUID_DEVINTERFACE_TDBUSPCI) != 0;
  for (HANDLE* event : {&m_localChangeEvent, &m_peerChangeEvent, &m_modeRequestEvent, &m_acceptedEvent,
                        &m_refusedEvent}) {
    *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (*event == nullptr) return E_OUTOFMEMORY;
  }
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_receiveBuffer = new (std::nothrow) BYTE[kTdstMessageSize];
  if (m_stopEvent == nullptr || m_receiveBuffer == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = CreateTandorSocket(&m_channel, nullptr, m_devicePath, u"DmaSet1", m_receiveBuffer, kTdstMessageSize,
                                  kTdstMessageSize, kTdstMessageSize);
  if (SUCCEEDED(hr)) hr = QueryDriver();
  if (FAILED(hr)) return hr;  // the destructor undoes the rest
  BindInputLink(m_devicePath);  // without the input library the device works without input sharing
  hr = CreateGraphic();
  if (FAILED(hr)) return hr;
  m_initialised = 1;
  return S_OK;
}

HRESULT CTandorDevice::QueryDriver() {
  BYTE version[8] = {};
  if (SUCCEEDED(m_channel->IoControl(IOCTL_TDBUS_GET_VERSION, nullptr, 0, version, sizeof(version)))) {
    m_driverVersion = static_cast<USHORT>(version[0] << 8 | version[1]);
  }
  ULONG value = 0;
  if (SUCCEEDED(m_channel->IoControl(IOCTL_TDBUS_GET_USB_SPEED, nullptr, 0, &value, sizeof(value)))) {
    m_localUsbSpeed = value;
  }
  value = 0;
  if (SUCCEEDED(m_channel->IoControl(IOCTL_TDBUS_GET_DEVICE_FLAGS, nullptr, 0, &value, sizeof(value)))) {
    m_deviceFlags = value;
  }
  if (m_controllerSide) ReadBrandNumber();
  ULONG mode = 0;
  HRESULT hr = m_channel->IoControl(IOCTL_TDBUS_GET_LINK_MODE, nullptr, 0, &mode, sizeof(mode));
  if (FAILED(hr)) return hr;
  if (mode >= 3) return E_FAIL;
  // Every device object starts in mode 0, whatever mode the driver was left in.
  m_linkMode = TDST_LINK_MODE_OFF;
  ULONG off = TDST_LINK_MODE_OFF;
  return m_channel->IoControl(IOCTL_TDBUS_SET_LINK_MODE, &off, sizeof(off), nullptr, 0);
}

HRESULT CTandorDevice::CreateGraphic() {
  ITandorGraphic* graphic = nullptr;
  HRESULT hr = CreateTandorGraphic(&graphic, nullptr, static_cast<ITandorInputAgent*>(this), m_channel, m_devicePath,
                                   m_notifyWindow, m_controllerSide);
  if (FAILED(hr)) return hr;
  ITandorGraphicCtrl* control = nullptr;
  hr = graphic->QueryInterface(IID_ITandorGraphicCtrl, reinterpret_cast<void**>(&control));
  if (FAILED(hr)) {
    graphic->Release();
    return hr;
  }
  ITandorMasterGraphicCtrl* master = nullptr;
  hr = graphic->QueryInterface(IID_ITandorMasterGraphicCtrl, reinterpret_cast<void**>(&master));
  if (FAILED(hr)) {
    control->Release();
    graphic->Release();
    return hr;
  }
  EnterCriticalSection(&m_locks[kGraphicLock]);
  m_graphic = graphic;
  m_graphicCtrl = control;
  m_masterCtrl = master;
  LeaveCriticalSection(&m_locks[kGraphicLock]);
  return S_OK;
}

ITandorGraphicCtrl* CTandorDevice::TakeGraphicCtrl() { return Held(m_locks[kGraphicLock], m_graphicCtrl); }
ITandorMasterGraphicCtrl* CTandorDevice::TakeMasterCtrl() { return Held(m_locks[kGraphicLock], m_masterCtrl); }

// Taken out under the lock and released outside it, master first.
void CTandorDevice::ReleaseGraphic() {
  EnterCriticalSection(&m_locks[kGraphicLock]);
  ITandorGraphic* graphic = m_graphic;
  ITandorGraphicCtrl* control = m_graphicCtrl;
  ITandorMasterGraphicCtrl* master = m_masterCtrl;
  m_graphic = nullptr;
  m_graphicCtrl = nullptr;
  m_masterCtrl = nullptr;
  LeaveCriticalSection(&m_locks[kGraphicLock]);
  if (master != nullptr) master->Release();
  if (control != nullptr) control->Release();
  if (graphic != nullptr) graphic->Release();
}

void CTandorDevice::ReadBrandNumber() {
  ULONG item = kEepromProductIdentity, identity = 0;
  bool fallback = FAILED(m_channel->IoControl(IOCTL_TDBUS_READ_EEPROM, &item, sizeof(item), &identity, sizeof(identity)));
  if (!fallback && identity >= kProductIdentityFirst && identity <= kProductIdentityLast) {
    item = kEepromBrandNumber;
    ULONG brand = 0;
    fallback = FAILED(m_channel->IoControl(IOCTL_TDBUS_READ_EEPROM, &item, sizeof(item), &brand, sizeof(brand)));
    if (!fallback) m_brand = brand;
  }
  if (fallback && m_driverVersion >= kBrandControlVersion) {
    ULONG brand = 0;
    if (SUCCEEDED(m_channel->IoControl(IOCTL_TDBUS_GET_BRAND_ID, nullptr, 0, &brand, sizeof(brand)))) m_brand = brand;
  }
}

// Runs after a failed Init and again at destruction: each thread, handle and interface is
// released once and cleared.
void CTandorDevice::Uninit() {
  m_initialised = 0;
  StopDeviceThread();
  if (ITandorGraphicCtrl* control = TakeGraphicCtrl()) {
    control->SetLinkMode(TDST_LINK_MODE_OFF);
    control->Release();
  }
  ITandorSocket* channel = nullptr;
  {
    LockHold hold(m_locks[kChannelLock]);
    channel = m_channel;
    m_channel = nullptr;
  }
  if (channel != nullptr) channel->Stop();
  ReleaseInputLink();
  m_linkMode = -1;
  ReleaseGraphic();
  if (channel != nullptr) channel->Release();
  delete[] m_receiveBuffer;
  m_receiveBuffer = nullptr;
  for (HANDLE* event : {&m_stopEvent, &m_localChangeEvent, &m_peerChangeEvent, &m_modeRequestEvent, &m_acceptedEvent,
                        &m_refusedEvent}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
}

ITandorSocket* CTandorDevice::TakeChannel() {
  LockHold hold(m_locks[kChannelLock]);
  if (IsSet(m_channelClosed) || m_channel == nullptr) return nullptr;
  m_channel->AddRef();
  return m_channel;
}

bool CTandorDevice::ChannelClosed() {
  LockHold hold(m_locks[kChannelLock]);
  return IsSet(m_channelClosed) || m_channel == nullptr;
}

HRESULT CTandorDevice::SendMessage(const TdstMessage& message, bool synchronous) {
  ITandorSocket* channel = TakeChannel();
  if (channel == nullptr) return E_FAIL;
  const ULONG sent = channel->Send(&message, sizeof(message), nullptr, 0, synchronous ? TRUE : FALSE);
  channel->Release();
  return sent == sizeof(message) ? S_OK : E_FAIL;
}

HRESULT CTandorDevice::Start(TandorDeviceCallback callback, void* context) {
  {
    LockHold hold(m_locks[kCallbackLock]);
    if (!IsSet(m_stopping)) {
      m_callback = callback;
      m_callbackContext = context;
    }
  }
  HRESULT hr = StartDeviceThread();
  if (FAILED(hr)) return hr;
  ITandorSocket* channel = TakeChannel();
  if (channel == nullptr) return S_OK;
  // Started before the receive thread runs: a peer's hello that is waiting already would else
  // have its status 2 overwritten by this 1, and its (2, 2) come before this (2, 1).
  m_status = TDST_DEVICE_STATUS_STARTED;
  RaiseEvent(TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_STARTED);
  hr = channel->Start(this, true);
  channel->Release();
  if (FAILED(hr)) {
    m_status = TDST_DEVICE_STATUS_STOPPED;
    return hr;
  }
  if (!IsSet(m_peerKnown)) return SendHello(false, TDST_STATUS_OK);
  return S_OK;
}

HRESULT CTandorDevice::Stop() {
  LockHold hold(m_locks[kObjectLock]);
  __atomic_store_n(&m_stopping, 1, __ATOMIC_RELEASE);
  {
    LockHold callbackHold(m_locks[kCallbackLock]);
    m_callback = nullptr;
    m_callbackContext = nullptr;
  }
  StopDeviceThread();
  ITandorSocket* channel = TakeChannel();
  // Returns only once the channel's threads, which call back, have ended.
  if (channel != nullptr) {
    channel->Stop();
    channel->Release();
  }
  {
    LockHold channelHold(m_locks[kChannelLock]);
    m_channelClosed = 1;
  }
  m_status = TDST_DEVICE_STATUS_STOPPED;
  m_linkMode = -1;
  ReleaseInputLink();
  if (ITandorGraphicCtrl* control = TakeGraphicCtrl()) {
    control->Shutdown();
    control->Release();
  }
  return S_OK;
}

void CTandorDevice::NotifyPowerState(int powerOn) {
  if (powerOn != 0) return;
  SendPowerOff();
  ApplyLinkMode(TDST_LINK_MODE_OFF, true);
  if (ITandorSocket* channel = TakeChannel()) {
    channel->Stop();
    channel->Release();
  }
}

int CTandorDevice::GetDeviceStatus() { return m_status; }
int CTandorDevice::GetDeviceSide() { return m_controllerSide ? 1 : 0; }
int CTandorDevice::GetLocalUsbSpeed() { return static_cast<int>(m_localUsbSpeed); }
int CTandorDevice::GetRemoteUsbSpeed() { return static_cast<int>(m_peerUsbSpeed); }
const WCHAR* CTandorDevice::GetRemoteComputerName() { return m_remoteName; }

HRESULT CTandorDevice::GetRemoteOsClass(int* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<int>(m_peerHost.osClass);
  return S_OK;
}

int CTandorDevice::GetLinkMode() { return m_linkMode; }
int CTandorDevice::GetExtendedPosition() { return m_extendedPosition; }

HRESULT CTandorDevice::SetExtendedPosition(int side) {
  if (side < 0 || side > 4) return E_INVALIDARG;
  if (side == m_extendedPosition) return S_OK;
  m_extendedPosition = side;
  TellSharingPeerSide();
  if (ITandorMasterGraphicCtrl* master = TakeMasterCtrl()) {
    master->SetExtendedPosition(side);
    master->Release();
  }
  SendExtendedPosition();
  return S_OK;
}

ULONGLONG CTandorDevice::GetRemoteInstanceId() { return m_peerInstanceId; }
HRESULT CTandorDevice::SendAliveValue(ULONGLONG value) { return SendAlive(value); }
ULONGLONG CTandorDevice::GetRemoteAliveValue() { return __atomic_load_n(&m_peerAliveValue, __ATOMIC_ACQUIRE); }
ULONG CTandorDevice::GetBrandId() { return m_brand; }
BYTE CTandorDevice::GetDisableTransferMask() {
  return static_cast<BYTE>(m_ownHost.disableTransferMask | m_peerHost.disableTransferMask);
}

bool CTandorDevice::IsFinal(ULONG event, ULONGLONG param) {
  if (event == TD_MESSAGE_DEVICE_STATUS) {
    return param == TDST_DEVICE_STATUS_POWER_OFF || param == TDST_DEVICE_STATUS_ERROR;
  }
  return (event & 0x80000000u) != 0 && event != TD_ERROR_MAINTENANCE_RPCODE && event != TD_ERROR_LOCAL_LINK_MODE &&
         event != TD_ERROR_REMOTE_LINK_MODE;
}

void CTandorDevice::RaiseEvent(ULONG event, ULONGLONG param) {
  if (IsSet(m_stopping)) return;
  TandorDeviceCallback callback = nullptr;
  void* context = nullptr;
  {
    LockHold hold(m_locks[kCallbackLock]);
    callback = m_callback;
    context = m_callbackContext;
    if (callback != nullptr && IsFinal(event, param)) {
      m_callback = nullptr;
      m_callbackContext = nullptr;
    }
  }
  if (callback == nullptr) return;
  if (IsFinal(event, param)) {
    Sleep(kFinalEventPauseMs);
    // A Stop during the pause wins: its caller was promised no further event.
    if (IsSet(m_stopping)) return;
  }
  AddRef();
  callback(context, static_cast<ITandorDevice*>(this), event, param);
}

void CTandorDevice::OnClose(ITandorSocket*) {
  {
    LockHold hold(m_locks[kLinkModeLock]);
    m_status = TDST_DEVICE_STATUS_STOPPED;
    m_linkMode = -1;
  }
  {
    LockHold hold(m_locks[kChannelLock]);
    m_channelClosed = 1;
  }
  SetEvent(m_refusedEvent);  // a request waiting for its answer gets none now
  ReleaseGraphic();
  RaiseEvent(TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_STOPPED);
}

HRESULT CTandorDevice::OnReceive(ITandorSocket*, const void* data, ULONG size) {
  if (size < kTdstMessageSize || !HasTdstMagic(data, size)) return S_OK;
  TdstMessage message;
  std::memcpy(&message, data, sizeof(message));
  const HRESULT hr = (message.command & TDST_RESPONSE) ? HandleResponse(message, size) : HandleRequest(message, size);
  if (FAILED(hr)) {
    m_status = TDST_DEVICE_STATUS_ERROR;
    RaiseEvent(TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_ERROR);
  }
  return S_OK;
}
