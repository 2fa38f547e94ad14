#include "tdit_link.h"

#include <strsafe.h>

#include "tdit_filter_device.h"
#include "tdit_hid_device.h"
#include "tdit_kernel_service.h"
#include "tdit_keyboard_control.h"
#include "tdit_library.h"
#include "tdit_lock_hold.h"
#include "tdit_touch_control.h"

namespace {

constexpr size_t kAnsiPathBytes = 260;

using Hold = tdit::LockHold;

template <typename Interface>
void ReleaseChild(Interface** child) {
  if (*child != nullptr) (*child)->Release();
  *child = nullptr;
}

bool IsEmpty(const WCHAR* text) { return text == nullptr || text[0] == 0; }

}  // namespace

CTditLink::CTditLink(IUnknown* outer) : KQC_Unknown(outer) {
  InitializeCriticalSection(&m_lock);
  InitializeCriticalSection(&m_callbackLock);
}

CTditLink::~CTditLink() {
  Cleanup();
  DeleteCriticalSection(&m_callbackLock);
  DeleteCriticalSection(&m_lock);
}

HRESULT CTditLink::CreateInstance(void** out, IUnknown* outer, const int* params) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTditLink(outer), IID_ITditLink, out,
                        [params](CTditLink* link) { return link->Init(params); });
}

HRESULT CTditLink::Init(const int* params) {
  if (params == nullptr) return E_INVALIDARG;
  m_filterMask = params[0];
  Hold hold(&m_lock);
  CreateChildren();
  return S_OK;
}

HRESULT CTditLink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualGUID(riid, IID_ITditLink)) return GetInterface(static_cast<ITditLink*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITditKernelServiceCallback)) {
    return GetInterface(static_cast<ITditKernelServiceCallback*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_ITditTouchControl)) {
    Hold hold(&m_lock);
    if (m_touchControl == nullptr) return E_NOINTERFACE;
    return m_touchControl->QueryInterface(riid, ppv);
  }
  if (IsEqualGUID(riid, IID_ITditSharingControl)) {
    Hold hold(&m_lock);
    if (m_kernelService == nullptr) return E_NOINTERFACE;
    return m_kernelService->QueryInterface(riid, ppv);
  }
  if (IsEqualGUID(riid, IID_ITditKeyboardControl)) {
    Hold hold(&m_lock);
    if (m_keyboardControl == nullptr) return E_NOINTERFACE;
    return m_keyboardControl->QueryInterface(riid, ppv);
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- Children ----

bool CTditLink::CreateChildren() {
  bool created = false;
  if (m_kernelService == nullptr) {
    if (FAILED(CTditKernelService::CreateInstance(&m_kernelService, nullptr, static_cast<ULONG>(m_filterMask)))) {
      m_kernelService = nullptr;
      return false;
    }
    created = true;
    m_kernelService->QueryInterface(IID_ITditDirectionControl, reinterpret_cast<void**>(&m_kernelDirection));
    SetSharingState(m_sharingState);
    m_kernelService->SetCallback(this);
  }
  if (m_filterDevice == nullptr && FAILED(CTditFilterDevice::CreateInstance(&m_filterDevice, nullptr,
                                                                              static_cast<ULONG>(m_filterMask)))) {
    m_filterDevice = nullptr;
  }
  if (m_hidDevice == nullptr && FAILED(CTditHidDevice::CreateInstance(&m_hidDevice))) m_hidDevice = nullptr;
  if (m_keyboardControl == nullptr &&
      FAILED(CTditKeyboardControl::CreateInstance(&m_keyboardControl, nullptr, m_kernelService))) {
    m_keyboardControl = nullptr;
  }
  CreateTouchControl();
  return created;
}

// The filter's device serves touch mode 2 and the HID device touch mode 4; an x86 computer has the
// filter, an x64 one only the virtual HID device, so either is enough.
void CTditLink::CreateTouchControl() {
  if (m_touchControl != nullptr || tdit::OsVersionCode() < tdit::kOsWindows7 ||
      (m_filterDevice == nullptr && m_hidDevice == nullptr)) {
    return;
  }
  if (CTditTouchControl::CreateInstance(&m_touchControl, nullptr, m_kernelService, m_filterDevice, m_hidDevice) != S_OK) {
    m_touchControl = nullptr;
    return;
  }
  m_touchControl->QueryInterface(IID_ITditSymlinkControl, reinterpret_cast<void**>(&m_touchSymlink));
  m_touchControl->QueryInterface(IID_ITditDirectionControl, reinterpret_cast<void**>(&m_touchDirection));
}

bool CTditLink::CreateChildrenIfMissing() { return m_kernelService == nullptr && CreateChildren(); }

void CTditLink::ApplyPending() {
  WCHAR path[kPathChars];
  WCHAR subPath[kPathChars];
  int state = 0;
  int indicators = 0;
  bool pendingPath = false;
  bool pendingState = false;
  bool pendingIndicators = false;
  {
    Hold hold(&m_lock);
    if (m_kernelService == nullptr) return;
    pendingPath = m_pendingPath != 0;
    pendingState = m_pendingState != 0;
    pendingIndicators = m_pendingIndicators != 0;
    m_pendingPath = m_pendingState = m_pendingIndicators = 0;
    StringCchCopyW(path, kPathChars, m_path);
    StringCchCopyW(subPath, kPathChars, m_subPath);
    state = m_sharingState;
    indicators = m_keyboardIndicators;
  }
  if (pendingPath) SetLinkPath(path, subPath);
  if (pendingState) SetSharingState(state);
  if (pendingIndicators) SetKeyboardIndicators(indicators);
}

void CTditLink::Cleanup() {
  if (m_kernelService != nullptr) m_kernelService->SetCallback(nullptr);
  if (m_kernelService != nullptr || m_filterDevice != nullptr || m_hidDevice != nullptr) {
    SetSharingState(0);
    SetLinkPath(nullptr, nullptr);
  }
  ReleaseChild(&m_touchSymlink);
  ReleaseChild(&m_touchDirection);
  ReleaseChild(&m_kernelDirection);
  ReleaseChild(&m_keyboardControl);
  ReleaseChild(&m_touchControl);
  ReleaseChild(&m_filterDevice);
  ReleaseChild(&m_hidDevice);
  ReleaseChild(&m_kernelService);
}

// ---- ITditLink ----

HRESULT CTditLink::GetLinkPath(WCHAR* path, WCHAR* subPath) {
  if (path == nullptr) return E_POINTER;
  Hold hold(&m_lock);
  StringCchCopyW(path, kPathChars, m_path);
  if (subPath != nullptr) StringCchCopyW(subPath, kPathChars, m_subPath);
  return S_OK;
}

void CTditLink::StorePath(const WCHAR* path, const WCHAR* subPath) {
  m_path[0] = 0;
  m_subPath[0] = 0;
  if (IsEmpty(path)) return;
  StringCchCopyW(m_path, kPathChars, path);
  if (subPath != nullptr) StringCchCopyW(m_subPath, kPathChars, subPath);
}

HRESULT CTditLink::GiveProxiesThePath(const char* path) {
  for (ITditDevice* proxy : {static_cast<ITditDevice*>(m_kernelService), m_filterDevice, m_hidDevice}) {
    if (proxy == nullptr) continue;
    const HRESULT hr = proxy->SetName(path);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CTditLink::SetLinkPath(const WCHAR* path, const WCHAR* subPath) {
  Hold hold(&m_lock);
  const bool created = CreateChildrenIfMissing();
  if (m_kernelService == nullptr) {
    m_pendingPath = 1;
    StorePath(path, subPath);
    return S_OK;
  }
  char ansi[kAnsiPathBytes] = {};
  WCHAR full[kPathChars] = {};
  if (!IsEmpty(path)) {
    if (IsEmpty(subPath)) {
      StringCchCopyW(full, kPathChars, path);
    } else {
      StringCchPrintfW(full, kPathChars, u"%s\\%s", path, subPath);
    }
    WideCharToMultiByte(CP_ACP, 0, full, -1, ansi, static_cast<int>(kAnsiPathBytes), nullptr, nullptr);
    ansi[kAnsiPathBytes - 1] = 0;
  } else {
    m_sharingState = 0;
    if (m_touchDirection != nullptr) m_touchDirection->SetMode(0);
    if (m_kernelDirection != nullptr) m_kernelDirection->SetMode(0);
    if (m_touchSymlink != nullptr) m_touchSymlink->SetLink(u"");  // ignored: the touch control keeps its path
  }
  const HRESULT hr = GiveProxiesThePath(ansi);
  if (hr == S_OK) {
    if (!IsEmpty(path) && m_touchSymlink != nullptr) m_touchSymlink->SetLink(full);
    if (m_kernelDirection != nullptr) m_kernelDirection->SetMode(static_cast<ULONG>(m_sharingState));
    if (m_touchDirection != nullptr) m_touchDirection->SetMode(static_cast<ULONG>(m_sharingState));
    m_pendingPath = 0;
    StorePath(path, subPath);
  }
  hold.Leave();
  if (created) ApplyPending();
  return hr;
}

HRESULT CTditLink::GetSharingState(int* state) {
  if (state == nullptr) return E_INVALIDARG;
  Hold hold(&m_lock);
  *state = m_sharingState;
  return S_OK;
}

HRESULT CTditLink::SetSharingState(int state) {
  Hold hold(&m_lock);
  const bool created = CreateChildrenIfMissing();
  if (m_kernelService == nullptr) {
    m_pendingState = 1;
  } else {
    if (m_kernelDirection != nullptr) m_kernelDirection->SetMode(static_cast<ULONG>(state));
    if (m_touchDirection != nullptr) m_touchDirection->SetMode(static_cast<ULONG>(state));
    m_pendingState = 0;
  }
  m_sharingState = state;
  hold.Leave();
  if (created) ApplyPending();
  return S_OK;
}

HRESULT CTditLink::NotImplemented() { return E_NOTIMPL; }

HRESULT CTditLink::SetKeyboardIndicators(int leds) {
  Hold hold(&m_lock);
  const bool created = CreateChildrenIfMissing();
  if (m_kernelService == nullptr) {
    m_pendingIndicators = 1;
  } else {
    SHORT value = static_cast<SHORT>(leds);
    m_kernelService->KeyboardIndicators(1, &value);
    m_pendingIndicators = 0;
  }
  m_keyboardIndicators = leds;
  hold.Leave();
  if (created) ApplyPending();
  return S_OK;
}

HRESULT CTditLink::SetCallback(TditLinkCallback callback, void* context) {
  Hold hold(&m_callbackLock);
  m_callback = callback;
  m_context = context;
  return S_OK;
}

// ---- ITditKernelServiceCallback ----

void CTditLink::OnPeerSideChanged(int side) {
  AddRef();
  {
    Hold hold(&m_callbackLock);
    if (m_callback != nullptr && m_context != nullptr) m_callback(m_context, TDIT_EVENT_PEER_SIDE, &side, 0);
  }
  Release();
}

void CTditLink::OnStateChanged(int) {}

extern "C" HRESULT CreateTditLink(void** out, IUnknown* outer, const int* params) {
  return CTditLink::CreateInstance(out, outer, params);
}
