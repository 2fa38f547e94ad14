// The device object's input half: binding the input library for keyboard, mouse and touch sharing
// on "DmaSet3", the sharing calls of the client and of the conversation, and the input agent
// through which the graphic objects reach the input library.
#include <cstring>

#include "tdap_device.h"
#include "tdap_flag.h"
#include "tdap_library.h"

namespace {

template <typename Interface>
void ReleaseAndClear(Interface*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

// The side the sharing control hears: the peer's side while auto sharing is on, else none.
int SharingSide(int side, bool autoSharing) { return autoSharing && side >= 1 && side <= 4 ? side : 0; }

}  // namespace

HRESULT CTandorDevice::BindInputLink(const WCHAR* devicePath) {
  EnterCriticalSection(&m_locks[kInputLock]);
  HRESULT hr = LoadInputLink(devicePath);
  LeaveCriticalSection(&m_locks[kInputLock]);
  if (FAILED(hr)) ReleaseInputLink();
  return hr;
}

HRESULT CTandorDevice::LoadInputLink(const WCHAR* devicePath) {
  if (devicePath == nullptr || devicePath[0] == 0) return E_INVALIDARG;
  m_inputLibrary = LoadLibraryW(TDIT_LIBRARY_NAME);
  if (m_inputLibrary == nullptr) return E_FAIL;
  PFN_CREATE_TDIT_LINK create = nullptr;
  tdap::LookUpExport(m_inputLibrary, "CreateTditLink", create);
  if (create == nullptr) return E_FAIL;
  const int params[2] = {3, 0};  // keyboard and mouse
  void* link = nullptr;
  const HRESULT hr = create(&link, nullptr, params);
  if (link == nullptr) return FAILED(hr) ? hr : E_FAIL;
  m_inputLink = static_cast<ITditLink*>(link);
  m_inputLink->QueryInterface(IID_ITditSharingControl, reinterpret_cast<void**>(&m_sharing));
  m_inputLink->QueryInterface(IID_ITditTouchControl, reinterpret_cast<void**>(&m_touch));
  m_inputLink->QueryInterface(IID_ITditKeyboardControl, reinterpret_cast<void**>(&m_keyboard));
  m_inputLink->SetCallback(&CTandorDevice::InputLinkCallback, this);
  m_inputLink->SetLinkPath(devicePath, u"DmaSet3");
  return S_OK;
}

// The input library's teardown order: no more callbacks, sharing off, the link's path dropped, a
// pause for a callback already under way, then the interfaces and the library.
void CTandorDevice::ReleaseInputLink() {
  EnterCriticalSection(&m_locks[kInputLock]);
  const bool bound = m_inputLink != nullptr || m_inputLibrary != nullptr;
  if (m_inputLink != nullptr) m_inputLink->SetCallback(nullptr, nullptr);
  if (m_sharing != nullptr) {
    m_sharing->SetPeerSide(0);
    m_sharing->Switch(0);
    m_sharing->Enable(0);
  }
  if (m_inputLink != nullptr) {
    m_inputLink->SetSharingState(0);
    m_inputLink->SetLinkPath(nullptr, nullptr);
  }
  if (bound) Sleep(kInputCallbackPauseMs);
  ReleaseAndClear(m_keyboard);
  ReleaseAndClear(m_touch);
  ReleaseAndClear(m_sharing);
  ReleaseAndClear(m_inputLink);
  if (m_inputLibrary != nullptr) FreeLibrary(m_inputLibrary);
  m_inputLibrary = nullptr;
  LeaveCriticalSection(&m_locks[kInputLock]);
}

ITditLink* CTandorDevice::GetLink() { return Held(m_locks[kInputLock], m_inputLink); }
ITditSharingControl* CTandorDevice::GetSharingControl() { return Held(m_locks[kInputLock], m_sharing); }
ITditKeyboardControl* CTandorDevice::GetKeyboardControl() { return Held(m_locks[kInputLock], m_keyboard); }
ITditTouchControl* CTandorDevice::GetTouchControl() { return Held(m_locks[kInputLock], m_touch); }

void CTandorDevice::InputLinkCallback(void* context, int code, const int* value, int) {
  if (context != nullptr && value != nullptr) static_cast<CTandorDevice*>(context)->OnInputLinkEvent(code, *value);
}

void CTandorDevice::OnInputLinkEvent(int code, int value) {
  if (code == TDIT_EVENT_KEYBOARD_INDICATORS) SendInputLinkValue(static_cast<ULONG>(value));
}

void CTandorDevice::SetInputSharingState(int state) {
  if (ITditLink* link = GetLink()) {
    link->SetSharingState(state);
    link->Release();
  }
}

void CTandorDevice::TellSharingPeerSide() {
  if (ITditSharingControl* sharing = GetSharingControl()) {
    sharing->SetPeerSide(SharingSide(m_extendedPosition, IsSet(m_autoSharing)));
    sharing->Release();
  }
}

void CTandorDevice::ApplyAutoSharing(int on) {
  m_autoSharing = on;
  ITditSharingControl* sharing = GetSharingControl();
  if (sharing == nullptr) return;
  sharing->Enable(on);
  if (on) {
    sharing->SetPeerSide(SharingSide(m_extendedPosition, true));
  } else if (m_linkMode == TDST_LINK_MODE_OFF) {
    sharing->Switch(0);
  }
  sharing->Release();
}

HRESULT CTandorDevice::SwitchSharing(int toRemote) {
  if (ITditSharingControl* sharing = GetSharingControl()) {
    sharing->Switch(toRemote);
    sharing->Release();
  }
  return S_OK;
}

int CTandorDevice::GetAutoSharing() { return m_autoSharing; }

HRESULT CTandorDevice::SetAutoSharing(int on) {
  ApplyAutoSharing(on);
  SendAutoSharing();
  return S_OK;
}

HRESULT CTandorDevice::SendKeys(BYTE count, const TditKeyRecord* keys) {
  ITditKeyboardControl* keyboard = GetKeyboardControl();
  if (keyboard == nullptr) return E_FAIL;
  const HRESULT hr = keyboard->SendKeys(count, keys);
  keyboard->Release();
  return hr;
}

void CTandorDevice::HandleKeyboardIndicators(ULONG value) {
  if (ITditLink* link = GetLink()) {
    link->SetKeyboardIndicators(static_cast<int>(value & 0xFFFF));
    link->Release();
  }
}
