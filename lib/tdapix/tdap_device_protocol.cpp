// The device object's side of the "TDst" conversation: what it sends and how it handles what the
// peer sends.
#include <cstring>
#include <new>

#include "tdap_device.h"
#include "tdap_flag.h"
#include "tdbus_ioctl.h"

namespace {

constexpr ULONG kHelloMinimum = 112;
constexpr ULONG kRemoteDisplayMinimum = 41;
constexpr ULONG kRemoteDisplayAttach = 1;

ULONG ReadU32(const TdstMessage& message, ULONG offset) {
  ULONG value = 0;
  std::memcpy(&value, reinterpret_cast<const BYTE*>(&message) + offset, sizeof(value));
  return value;
}

void WriteU32(TdstMessage& message, ULONG offset, ULONG value) {
  std::memcpy(reinterpret_cast<BYTE*>(&message) + offset, &value, sizeof(value));
}

int MirroredSide(ULONG side) {
  switch (side) {
    case 1: return 3;
    case 3: return 1;
    case 2: return 4;
    case 4: return 2;
    default: return 0;
  }
}

int MirroredSite(ULONG site) {
  if (site == 1) return 2;
  if (site == 2) return 1;
  return site == 3 ? 3 : 0;
}

// The peer's name as it is compared and stored: at most 31 characters and the terminator.
void CutName(const WCHAR* source, WCHAR* name) {
  std::memcpy(name, source, kTdstNameChars * sizeof(WCHAR));
  name[kTdstNameChars - 1] = 0;
}

bool SameName(const WCHAR* a, const WCHAR* b) {
  for (ULONG i = 0; i < kTdstNameChars; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

}  // namespace

HRESULT CTandorDevice::SendHello(bool isAnswer, BYTE status) {
  TdstMessage message = MakeTdstMessage(isAnswer ? TDST_CMD_HELLO | TDST_RESPONSE : TDST_CMD_HELLO, status,
                                        sizeof(TdstHostInfo));
  TdstHostInfo host = m_ownHost;
  host.side = m_controllerSide ? 1 : 0;
  host.usbSpeed = static_cast<BYTE>(m_localUsbSpeed);
  host.brand = m_brand;
  std::memcpy(message.payload, &host, sizeof(host));
  return SendMessage(message, false);
}

HRESULT CTandorDevice::SendPowerOff() {
  TdstMessage message = MakeTdstMessage(TDST_CMD_POWER_STATE, 0, 8);
  return SendMessage(message, true);
}

HRESULT CTandorDevice::SendLinkModeChange(int mode, bool isAnswer, BYTE status) {
  if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT) return E_FAIL;
  TdstMessage message =
      MakeTdstMessage(isAnswer ? TDST_CMD_LINK_MODE_CHANGE | TDST_RESPONSE : TDST_CMD_LINK_MODE_CHANGE, status, 8);
  WriteU32(message, kTdstPayloadOffset, static_cast<ULONG>(mode));
  return SendMessage(message, false);
}

HRESULT CTandorDevice::SendExtendedPosition() {
  if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT) return E_FAIL;
  TdstMessage message = MakeTdstMessage(TDST_CMD_EXTENDED_POSITION, 0, 4);
  WriteU32(message, kTdstPayloadOffset, static_cast<ULONG>(m_extendedPosition));
  return SendMessage(message, false);
}

HRESULT CTandorDevice::SendAutoSharing() {
  if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT) return E_FAIL;
  TdstMessage message = MakeTdstMessage(TDST_CMD_AUTO_SHARING, 0, 4);
  message.payload[0] = m_autoSharing ? 1 : 0;
  return SendMessage(message, false);
}

HRESULT CTandorDevice::SendAlive(ULONGLONG value) {
  if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT) return E_FAIL;
  TdstMessage message = MakeTdstMessage(TDST_CMD_ALIVE, 0, 8);
  std::memcpy(message.payload, &value, sizeof(value));
  return SendMessage(message, true);
}

// Built in a message of its own for each send: values the input library reports from its threads
// one after the other each leave as they were given.
HRESULT CTandorDevice::SendInputLinkValue(ULONG value) {
  TdstMessage message = MakeTdstMessage(TDST_CMD_INPUT_LINK_VALUE, 0, 4);
  WriteU32(message, kTdstPayloadOffset, value);
  return SendMessage(message, false);
}

HRESULT CTandorDevice::SendRequestAnswer(BYTE status) {
  TdstMessage message = MakeTdstMessage(TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE, status, 0);
  return SendMessage(message, false);
}

HRESULT CTandorDevice::HandleRequest(const TdstMessage& message, ULONG size) {
  switch (message.command) {
    case TDST_CMD_HELLO:
      return HandleHello(message, size, false);
    case TDST_CMD_LINK_MODE_REQUEST: {
      EnterCriticalSection(&m_locks[kRequestLock]);
      m_modeRequests.push_back({static_cast<int>(ReadU32(message, kTdstPayloadOffset)), message.payload[4] != 0});
      LeaveCriticalSection(&m_locks[kRequestLock]);
      SetEvent(m_modeRequestEvent);
      return S_OK;
    }
    case TDST_CMD_POWER_STATE:
      HandlePowerState(ReadU32(message, kTdstPayloadOffset));
      return S_OK;
    case TDST_CMD_REMOTE_DISPLAY:
      return HandleRemoteDisplay(message, size);
    case TDST_CMD_EXTENDED_POSITION: {
      const int side = MirroredSide(ReadU32(message, kTdstPayloadOffset));
      m_extendedPosition = side;
      TellSharingPeerSide();
      if (ITandorMasterGraphicCtrl* master = TakeMasterCtrl()) {
        master->SetExtendedPosition(side);
        master->Release();
      }
      RaiseEvent(TD_MESSAGE_EXTENDED_POSITION_CHANGED, static_cast<ULONGLONG>(side));
      return S_OK;
    }
    case TDST_CMD_MAIN_DISPLAY_SITE: {
      const int site = MirroredSite(ReadU32(message, kTdstPayloadOffset));
      if (ITandorMasterGraphicCtrl* master = TakeMasterCtrl()) {
        master->ApplyPeerMainDisplaySite(site);
        master->Release();
      }
      RaiseEvent(TD_MESSAGE_MAIN_DISPLAY_SITE_CHANGED, static_cast<ULONGLONG>(site));
      return S_OK;
    }
    case TDST_CMD_INPUT_LINK_VALUE:
      HandleKeyboardIndicators(ReadU32(message, kTdstPayloadOffset));
      return S_OK;
    case TDST_CMD_AUTO_SHARING:
      HandleAutoSharing(message.payload[0]);
      return S_OK;
    case TDST_CMD_ALIVE: {
      ULONGLONG value = 0;
      std::memcpy(&value, message.payload, sizeof(value));
      __atomic_store_n(&m_peerAliveValue, value, __ATOMIC_RELEASE);
      return S_OK;
    }
    case TDST_CMD_LINK_MODE_CHANGE:
      m_pendingPeerMode = static_cast<LONG>(ReadU32(message, kTdstPayloadOffset));
      SetEvent(m_peerChangeEvent);
      return S_OK;
    default:
      return S_OK;  // commands of other versions
  }
}

HRESULT CTandorDevice::HandleResponse(const TdstMessage& message, ULONG size) {
  switch (message.command & ~TDST_RESPONSE) {
    case TDST_CMD_HELLO:
      if (message.status != TDST_STATUS_OK) {
        m_peerKnown = 0;
        RaiseEvent(TD_ERROR_PROTOCOL_RPCODE, message.status);
        return E_FAIL;
      }
      return HandleHello(message, size, true);
    case TDST_CMD_LINK_MODE_REQUEST:
      HandleLinkModeAnswer(message.status);
      return S_OK;
    case TDST_CMD_LINK_MODE_CHANGE:
      if (message.status == TDST_STATUS_OK) return S_OK;
      RaiseEvent(TD_ERROR_REMOTE_LINK_MODE, ReadU32(message, kTdstPayloadOffset));
      return E_FAIL;
    default:
      return S_OK;
  }
}

// An answer pairs with the oldest request still owed one: answers to requests given up (timed
// out or stopped) are dropped, never taken for a later request.
void CTandorDevice::HandleLinkModeAnswer(BYTE status) {
  bool forWaiter = false;
  EnterCriticalSection(&m_locks[kRequestLock]);
  if (m_abandonedRequests > 0) {
    --m_abandonedRequests;
  } else if (m_awaitingAnswer) {
    m_awaitingAnswer = false;
    forWaiter = true;
  }
  LeaveCriticalSection(&m_locks[kRequestLock]);
  if (!forWaiter) return;
  if (status == TDST_STATUS_OK) {
    SetEvent(m_acceptedEvent);
  } else {
    SetEvent(m_refusedEvent);
    RaiseEvent(TD_ERROR_MAINTENANCE_RPCODE, status);
  }
}

void CTandorDevice::StoreRemoteName(const WCHAR* name) {
  auto copy = std::unique_ptr<WCHAR[]>(new (std::nothrow) WCHAR[kTdstNameChars]);
  if (copy == nullptr) return;
  std::memcpy(copy.get(), name, kTdstNameChars * sizeof(WCHAR));
  m_remoteName = copy.get();
  m_remoteNames.push_back(std::move(copy));
}

HRESULT CTandorDevice::HandleHello(const TdstMessage& message, ULONG size, bool isAnswer) {
  if (size < kHelloMinimum) return E_FAIL;
  TdstHostInfo host;
  std::memcpy(&host, message.payload, sizeof(host));
  WCHAR name[kTdstNameChars];
  CutName(host.computerName, name);
  std::memcpy(host.computerName, name, sizeof(name));
  const BYTE ownSide = m_controllerSide ? 1 : 0;
  bool rejected = true;
  if (host.version != 1) {
    m_peerKnown = 0;
    RaiseEvent(TD_ERROR_PROTOCOL_VERSION, host.version);
  } else if (host.side == ownSide) {
    m_peerKnown = 0;
    RaiseEvent(TD_ERROR_INVALID_SERVER, host.side);
  } else if (SameName(name, m_ownHost.computerName) && host.instanceId == m_ownHost.instanceId) {
    m_peerKnown = 0;
    RaiseEvent(TD_ERROR_SELF_LINK, 0);
  } else {
    rejected = false;
  }
  bool changed = false, otherPeer = false;
  if (!rejected) {
    if (!IsSet(m_peerKnown)) {
      m_peerKnown = 1;
      changed = true;
    }
    if (!SameName(name, m_remoteName)) {
      if (m_remoteName[0] != 0) otherPeer = true;
      StoreRemoteName(name);
      changed = true;
    }
    if (host.instanceId != m_peerHost.instanceId && m_peerHost.instanceId != 0) otherPeer = true;
    if (!otherPeer) {
      m_peerHost = host;
      m_peerUsbSpeed = host.usbSpeed;
      m_peerOffersInstance = (host.flags & kTdstHostFlagInstance) ? 1 : 0;
      m_peerDrivesLinkMode = (host.flags & kTdstHostFlagDrivesLinkMode) ? 1 : 0;
      m_peerCapabilities |= static_cast<ULONG>(host.jpegSupport) << 16;
      if (!m_controllerSide) m_brand = host.brand;
      if (m_status != TDST_DEVICE_STATUS_SOFTWARE_CONNECT) changed = true;
    }
  }
  if (!isAnswer || !rejected) m_peerInstanceId = host.instanceId;
  if (otherPeer) {
    m_peerKnown = 0;
    m_status = TDST_DEVICE_STATUS_STARTED;
    RaiseEvent(TD_MESSAGE_INCOMING_OTHER_LINK, reinterpret_cast<ULONGLONG>(m_remoteName));
    return S_OK;
  }
  if (!isAnswer) SendHello(true, IsSet(m_peerKnown) ? TDST_STATUS_OK : TDST_STATUS_REJECTED);
  if (changed) {
    ChooseCompression();
    m_status = TDST_DEVICE_STATUS_SOFTWARE_CONNECT;
    RaiseEvent(TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT);
  }
  return S_OK;
}

void CTandorDevice::HandlePowerState(ULONG state) {
  if (state == 0) {
    ApplyLinkMode(TDST_LINK_MODE_OFF, true);
    m_savedStatus = m_status;
    m_status = TDST_DEVICE_STATUS_POWER_OFF;
    RaiseEvent(TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_POWER_OFF);
  } else if (state == 1) {
    m_status = m_savedStatus;
    RaiseEvent(TD_MESSAGE_DEVICE_STATUS, static_cast<ULONGLONG>(m_savedStatus));
  }
}

// The descriptor that follows an attach is read even when it cannot be used, so that the next
// message is read from its start.
HRESULT CTandorDevice::HandleRemoteDisplay(const TdstMessage& message, ULONG size) {
  if (size < kRemoteDisplayMinimum) return S_OK;
  if (message.payload[0] != kRemoteDisplayAttach) {
    if (ITandorMasterGraphicCtrl* master = TakeMasterCtrl()) {
      master->DetachRemoteDisplay(ReadU32(message, kTdstPayloadOffset + 1));
      master->Release();
    }
    return S_OK;
  }
  ITandorSocket* channel = TakeChannel();
  if (channel == nullptr) return E_FAIL;
  USHORT length = 0;
  std::memcpy(&length, message.payload + 1, sizeof(length));
  std::unique_ptr<BYTE[]> descriptor;
  if (length != 0) {
    descriptor.reset(new (std::nothrow) BYTE[length]);
    if (descriptor == nullptr || channel->Receive(descriptor.get(), length) != length) {
      channel->Release();
      return S_OK;  // the channel reported its failure itself
    }
  }
  channel->Release();
  if (descriptor != nullptr && m_linkMode == TDST_LINK_MODE_MASTER) {
    if (ITandorMasterGraphicCtrl* master = TakeMasterCtrl()) {
      master->AttachRemoteDisplay(message.payload, reinterpret_cast<const TdDisplayDescriptor*>(descriptor.get()));
      master->Release();
    }
  }
  return S_OK;
}

void CTandorDevice::HandleAutoSharing(BYTE flag) {
  if (flag != m_autoSharing) ApplyAutoSharing(flag);
  RaiseEvent(TD_MESSAGE_AUTO_SHARING_INPUT_CHANGED, static_cast<ULONGLONG>(m_autoSharing));
}

void CTandorDevice::ChooseCompression() {
  ITandorSocket* channel = TakeChannel();
  if (channel == nullptr) return;
  BYTE buffer[12] = {};
  if ((m_deviceFlags & 0x10000) != 0 && (m_peerCapabilities & 0x10000) != 0) {
    buffer[2] = 1;
    buffer[4] = 4;
    buffer[8] = m_samplingFormat;
    buffer[9] = m_quality;
    std::memcpy(buffer + 10, &m_throughput, sizeof(m_throughput));
    channel->IoControl(IOCTL_TDBUS_SET_COMPRESSION, buffer, 12, nullptr, 0);
  } else {
    buffer[0] = 2;
    channel->IoControl(IOCTL_TDBUS_SET_COMPRESSION, buffer, 8, nullptr, 0);
  }
  channel->Release();
}
