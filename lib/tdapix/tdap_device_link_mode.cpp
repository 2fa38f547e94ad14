// The device object's link mode: the device thread, the change that the controller side drives
// for both computers, and the change of this computer alone that the peer asks for.
#include <cstring>

#include "kq_thread.h"
#include "tdap_device.h"
#include "tdap_flag.h"
#include "tdbus_ioctl.h"

namespace {

constexpr DWORD kDisplaySettleMs = 200;
constexpr DWORD kRequestTimeoutMs = 5000;
constexpr DWORD kLeaveSlaveTimeoutMs = 5200;
constexpr DWORD kEnterSlaveTimeoutMs = 5002;

// The mode the peer holds when this computer holds `mode`.
int PeerModeOf(int mode) { return mode == 1 ? 2 : mode == 2 ? 1 : 0; }

}  // namespace

HRESULT CTandorDevice::StartDeviceThread() {
  EnterCriticalSection(&m_locks[kThreadLock]);
  HRESULT hr = S_OK;
  if (m_stopEvent == nullptr || m_localChangeEvent == nullptr || m_peerChangeEvent == nullptr ||
      m_modeRequestEvent == nullptr) {
    hr = E_FAIL;
  } else if (m_deviceThread == nullptr) {
    for (HANDLE event : {m_stopEvent, m_localChangeEvent, m_peerChangeEvent, m_modeRequestEvent}) ResetEvent(event);
    m_threadRunning = 1;
    m_deviceThread = KqCreateThread(DeviceThreadProc, this, &m_deviceThreadId);
    if (m_deviceThread == nullptr) hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_locks[kThreadLock]);
  if (hr == E_OUTOFMEMORY) StopDeviceThread();
  return hr;
}

void CTandorDevice::StopDeviceThread() {
  EnterCriticalSection(&m_locks[kThreadLock]);
  m_threadRunning = 0;
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  if (m_deviceThread != nullptr) {
    // Stopped from its own thread (a callback that stops the device) it cannot wait for itself.
    if (m_deviceThreadId != GetCurrentThreadId()) WaitForSingleObject(m_deviceThread, INFINITE);
    CloseHandle(m_deviceThread);
    m_deviceThread = nullptr;
  }
  LeaveCriticalSection(&m_locks[kThreadLock]);
}

DWORD WINAPI CTandorDevice::DeviceThreadProc(LPVOID self) {
  static_cast<CTandorDevice*>(self)->DeviceThread();
  return 0;
}

void CTandorDevice::DeviceThread() {
  while (IsSet(m_threadRunning)) {
    HANDLE waits[4] = {m_stopEvent, m_localChangeEvent, m_peerChangeEvent, m_modeRequestEvent};
    const DWORD woke = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 || !IsSet(m_threadRunning)) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      ChangeLinkMode(m_pendingLocalMode, false);
    } else if (woke == WAIT_OBJECT_0 + 2) {
      ChangeLinkMode(m_pendingPeerMode, true);
    } else if (woke == WAIT_OBJECT_0 + 3) {
      ServeModeRequests();
    } else {
      break;
    }
  }
}

// Every request of the peer is applied and answered once, in the order it came.
void CTandorDevice::ServeModeRequests() {
  for (;;) {
    EnterCriticalSection(&m_locks[kRequestLock]);
    const bool any = !m_modeRequests.empty();
    ModeRequest request{};
    if (any) {
      request = m_modeRequests.front();
      m_modeRequests.pop_front();
    }
    LeaveCriticalSection(&m_locks[kRequestLock]);
    if (!any || !IsSet(m_threadRunning)) return;
    const HRESULT hr = ApplyLinkMode(request.mode, request.silent);
    SendRequestAnswer(SUCCEEDED(hr) ? TDST_STATUS_OK : TDST_STATUS_FAILED);
  }
}

HRESULT CTandorDevice::SetLinkMode(int mode) {
  if (mode < 0 || mode > 2) {
    RaiseEvent(TD_ERROR_LOCAL_LINK_MODE, static_cast<ULONGLONG>(mode));
    return E_INVALIDARG;
  }
  if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT) {
    RaiseEvent(TD_ERROR_LOCAL_LINK_MODE, static_cast<ULONGLONG>(mode));
    return E_FAIL;
  }
  if (!IsSet(m_initialised)) return E_FAIL;
  if (IsSet(m_changeInProgress)) {
    RaiseEvent(TD_ERROR_LOCAL_LINK_MODE, static_cast<ULONGLONG>(mode));
    return E_FAIL;
  }
  if (m_controllerSide || !IsSet(m_peerDrivesLinkMode)) {
    m_pendingLocalMode = mode;
    SetEvent(m_localChangeEvent);
    return S_OK;
  }
  const HRESULT hr = SendLinkModeChange(PeerModeOf(mode), false, TDST_STATUS_OK);
  if (FAILED(hr)) RaiseEvent(TD_ERROR_REMOTE_LINK_MODE, static_cast<ULONGLONG>(mode));
  return hr;
}

HRESULT CTandorDevice::SendLinkModeRequest(int mode, bool silent, DWORD timeoutMs) {
  if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT) return E_FAIL;
  TdstMessage message = MakeTdstMessage(TDST_CMD_LINK_MODE_REQUEST, 0, 8);
  const ULONG value = static_cast<ULONG>(mode);
  std::memcpy(message.payload, &value, sizeof(value));
  message.payload[4] = silent ? 1 : 0;
  EnterCriticalSection(&m_locks[kRequestLock]);
  ResetEvent(m_acceptedEvent);
  ResetEvent(m_refusedEvent);
  m_awaitingAnswer = true;
  LeaveCriticalSection(&m_locks[kRequestLock]);
  bool accepted = false;
  if (SUCCEEDED(SendMessage(message, false))) {
    HANDLE waits[3] = {m_stopEvent, m_acceptedEvent, m_refusedEvent};
    accepted = WaitForMultipleObjects(3, waits, FALSE, timeoutMs) == WAIT_OBJECT_0 + 1;
  }
  EnterCriticalSection(&m_locks[kRequestLock]);
  if (m_awaitingAnswer) {
    // Given up: its answer may still come, and must not be taken for the next request's.
    m_awaitingAnswer = false;
    if (!accepted && IsSet(m_channelClosed) == false) ++m_abandonedRequests;
  } else if (!accepted) {
    accepted = WaitForSingleObject(m_acceptedEvent, 0) == WAIT_OBJECT_0;
  }
  LeaveCriticalSection(&m_locks[kRequestLock]);
  return accepted ? S_OK : E_FAIL;
}

HRESULT CTandorDevice::SetDriverLinkMode(int mode) {
  ITandorSocket* channel = TakeChannel();
  if (channel == nullptr) return E_FAIL;
  ULONG value = static_cast<ULONG>(mode);
  const HRESULT hr = channel->IoControl(IOCTL_TDBUS_SET_LINK_MODE, &value, sizeof(value), nullptr, 0);
  channel->Release();
  return hr;
}

HRESULT CTandorDevice::DetachRemoteDisplays() {
  HRESULT hr = E_FAIL;
  if (ITandorSocket* channel = TakeChannel()) {
    ULONG all = TDBUS_DETACH_ALL;
    hr = channel->IoControl(IOCTL_TDBUS_DETACH_DISPLAY, &all, sizeof(all), nullptr, 0);
    channel->Release();
  }
  Sleep(kDisplaySettleMs);
  return hr;
}

HRESULT CTandorDevice::PrepareLeaving(int present) {
  if (present == TDST_LINK_MODE_SLAVE) SetInputSharingState(0);
  if (present != TDST_LINK_MODE_MASTER) return S_OK;
  if (ITandorMasterGraphicCtrl* master = TakeMasterCtrl()) {
    master->RestoreTopology();
    master->Release();
  }
  return DetachRemoteDisplays();
}

void CTandorDevice::FinishLeaving(int present) {
  if (present == TDST_LINK_MODE_OFF) return;
  if (present == TDST_LINK_MODE_MASTER) Sleep(kDisplaySettleMs);
  if (ITandorGraphicCtrl* control = TakeGraphicCtrl()) {
    control->SetLinkMode(TDST_LINK_MODE_OFF);
    control->Release();
  }
}

HRESULT CTandorDevice::EnterLinkModeOff() {
  if (ITandorGraphicCtrl* control = TakeGraphicCtrl()) {
    control->SetLinkMode(TDST_LINK_MODE_OFF);
    control->Release();
  }
  SetInputSharingState(0);
  SetAutoSharing(m_autoSharing);
  m_linkMode = TDST_LINK_MODE_OFF;
  return S_OK;
}

HRESULT CTandorDevice::EnterLinkModeMaster() {
  if (ITandorGraphicCtrl* control = TakeGraphicCtrl()) {
    control->SetLinkMode(TDST_LINK_MODE_MASTER);
    control->Release();
  }
  SetInputSharingState(4);  // the peer's input is injected here
  m_linkMode = TDST_LINK_MODE_MASTER;
  return S_OK;
}

HRESULT CTandorDevice::EnterLinkModeSlave() {
  if (ITandorGraphicCtrl* control = TakeGraphicCtrl()) {
    const HRESULT hr = control->SetLinkMode(TDST_LINK_MODE_SLAVE);
    control->Release();
    if (FAILED(hr)) {
      m_linkMode = TDST_LINK_MODE_OFF;
      return hr;
    }
  }
  SetInputSharingState(2);  // this computer's input goes to the peer
  m_linkMode = TDST_LINK_MODE_SLAVE;
  return S_OK;
}

HRESULT CTandorDevice::EnterLinkMode(int mode) {
  if (mode == TDST_LINK_MODE_MASTER) return EnterLinkModeMaster();
  if (mode == TDST_LINK_MODE_SLAVE) return EnterLinkModeSlave();
  return EnterLinkModeOff();
}

HRESULT CTandorDevice::LeaveLinkMode(int present, int next, ULONG& eventCode) {
  if (present == TDST_LINK_MODE_SLAVE) SetInputSharingState(0);
  m_linkMode = TDST_LINK_MODE_OFF;
  if (present == TDST_LINK_MODE_MASTER) PrepareLeaving(present);  // the detach's result is not looked at
  HRESULT hr = SetDriverLinkMode(TDST_LINK_MODE_OFF);
  if (FAILED(hr)) return hr;
  if (present == TDST_LINK_MODE_MASTER) FinishLeaving(present);
  const DWORD timeoutMs = present == TDST_LINK_MODE_SLAVE ? kLeaveSlaveTimeoutMs : kRequestTimeoutMs;
  hr = SendLinkModeRequest(TDST_LINK_MODE_OFF, next != TDST_LINK_MODE_OFF, timeoutMs);
  // This side is in mode 0 whatever the peer answered: its graphics leave mode 2 as well, or the
  // viewers would stay up and the cursor hidden with nothing to drive them.
  if (present == TDST_LINK_MODE_SLAVE) FinishLeaving(present);
  if (FAILED(hr)) {
    eventCode = TD_ERROR_REMOTE_LINK_MODE;
    return hr;
  }
  return EnterLinkModeOff();
}

HRESULT CTandorDevice::RunLinkModeChange(int mode, ULONG& eventCode, bool& peerMayHaveApplied) {
  const int present = m_linkMode;
  if (present != TDST_LINK_MODE_OFF) {
    HRESULT hr = LeaveLinkMode(present, mode, eventCode);
    if (FAILED(hr)) return hr;
  }
  if (mode != TDST_LINK_MODE_OFF) {
    HRESULT hr = SetDriverLinkMode(mode);
    if (FAILED(hr)) return hr;
    if (mode == TDST_LINK_MODE_MASTER) {
      hr = EnterLinkModeMaster();
      if (FAILED(hr)) return hr;
    }
    peerMayHaveApplied = true;
    hr = SendLinkModeRequest(PeerModeOf(mode), false,
                             mode == TDST_LINK_MODE_SLAVE ? kEnterSlaveTimeoutMs : kRequestTimeoutMs);
    if (FAILED(hr)) {
      eventCode = TD_ERROR_REMOTE_LINK_MODE;
      return hr;
    }
  }
  if (mode != TDST_LINK_MODE_MASTER) {
    const HRESULT hr = EnterLinkMode(mode);
    if (FAILED(hr)) return hr;
  }
  eventCode = TD_MESSAGE_LINK_MODE_CHANGED;
  return S_OK;
}

void CTandorDevice::ChangeLinkMode(int mode, bool fromPeer) {
  m_changeInProgress = 1;
  EnterCriticalSection(&m_locks[kLinkModeLock]);
  ULONG eventCode = TD_ERROR_LOCAL_LINK_MODE;
  bool peerMayHaveApplied = false;
  HRESULT hr = S_OK;
  bool alreadyHeld = false;
  if (mode < 0 || mode > 2) {
    eventCode = TD_ERROR_REMOTE_LINK_MODE;
    hr = E_INVALIDARG;
  } else if (mode == m_linkMode) {
    alreadyHeld = true;
  } else if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT || !IsSet(m_initialised) || ChannelClosed()) {
    hr = E_FAIL;
  } else {
    hr = RunLinkModeChange(mode, eventCode, peerMayHaveApplied);
  }
  if (FAILED(hr)) {
    // The driver may have taken the new mode before this object did (it counts as in mode 0
    // until the peer has answered): it is put back to 0 as well.
    if (m_linkMode == TDST_LINK_MODE_OFF && mode != TDST_LINK_MODE_OFF && !ChannelClosed()) {
      SetDriverLinkMode(TDST_LINK_MODE_OFF);
    }
    ApplyLinkMode(TDST_LINK_MODE_OFF, true);
    // The peer may hold its new mode already: it is asked back to mode 0 so both end mirrored.
    if (peerMayHaveApplied) SendLinkModeRequest(TDST_LINK_MODE_OFF, true, kRequestTimeoutMs);
  }
  LeaveCriticalSection(&m_locks[kLinkModeLock]);
  // Over before it is reported, so that a client may ask for the next change at its event.
  m_changeInProgress = 0;
  if (IsSet(m_stopping)) return;
  if (fromPeer) {
    // A request for the mode already held succeeds: the peer holds the mirrored mode already.
    const bool done = eventCode == TD_MESSAGE_LINK_MODE_CHANGED || alreadyHeld;
    if (eventCode == TD_MESSAGE_LINK_MODE_CHANGED) RaiseEvent(TD_MESSAGE_LINK_MODE_CHANGED, static_cast<ULONGLONG>(mode));
    SendLinkModeChange(mode, true, done ? TDST_STATUS_OK : TDST_STATUS_FAILED);
  } else {
    RaiseEvent(eventCode, static_cast<ULONGLONG>(mode));
  }
}

HRESULT CTandorDevice::ApplyLinkMode(int mode, bool silent) {
  EnterCriticalSection(&m_locks[kLinkModeLock]);
  HRESULT hr = S_OK;
  const int present = m_linkMode;
  if (mode < 0 || mode > 2) {
    hr = E_INVALIDARG;
  } else if (mode == present) {
    hr = S_OK;
  } else if (ChannelClosed()) {
    hr = E_FAIL;
  } else {
    hr = PrepareLeaving(present);
    if (SUCCEEDED(hr)) hr = SetDriverLinkMode(mode);
    if (SUCCEEDED(hr)) {
      FinishLeaving(present);
      hr = EnterLinkMode(mode);
    }
    if (SUCCEEDED(hr) && !silent) RaiseEvent(TD_MESSAGE_LINK_MODE_CHANGED, static_cast<ULONGLONG>(mode));
  }
  LeaveCriticalSection(&m_locks[kLinkModeLock]);
  return hr;
}
