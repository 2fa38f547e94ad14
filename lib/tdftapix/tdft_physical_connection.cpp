#include "tdft_physical_connection.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include <windows.h>

#include "kq_thread.h"

namespace {

constexpr ULONG kRoleSetChannels[2] = {0, 124};
constexpr ULONG kRoleClearChannels[2] = {125, 249};

BYTE SpeedClassOf(ULONG mbps) {
  if (mbps <= 12) return 0;
  if (mbps > 480 && mbps <= 5000) return 2;
  return 1;
}

ULONG PeerSpeedOf(ULONG transport, BYTE speedClass) {
  if (transport == TDFT_TRANSPORT_DEVICE) return speedClass == 0 ? 12 : speedClass == 2 ? 5000 : 480;
  if (transport == TDFT_TRANSPORT_TCP) return 1000;
  return 100;
}

}  // namespace

HRESULT CTdftPhysicalConnection::Create(ITdftConnection** connection, IUnknown* outer, ITdftResponseCallback* link,
                                        BYTE connectionIndex, const ULONGLONG* linkId, BYTE role) {
  if (connection == nullptr) return E_INVALIDARG;
  *connection = nullptr;
  return KqCreateObject(new (std::nothrow) CTdftPhysicalConnection(outer), IID_ITdftConnection,
                        reinterpret_cast<void**>(connection), [&](CTdftPhysicalConnection* control) {
                          return control->Initialize(link, connectionIndex, linkId, role);
                        });
}

CTdftPhysicalConnection::CTdftPhysicalConnection(IUnknown* outer) : CTdftConnection(outer, TDFT_CONNECTION_CONTROL) {
  InitializeCriticalSection(&m_linkInfoLock);
  InitializeCriticalSection(&m_byeLock);
}

CTdftPhysicalConnection::~CTdftPhysicalConnection() {
  StopControlThread();
  DeleteCriticalSection(&m_byeLock);
  DeleteCriticalSection(&m_linkInfoLock);
}

HRESULT CTdftPhysicalConnection::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftPhysicalConnection) || IsEqualGUID(riid, IID_ITdftConnection)) {
    return GetInterface(static_cast<ITdftPhysicalConnection*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_ITdftBrandControl)) return GetInterface(static_cast<ITdftBrandControl*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftLinkInfo)) return GetInterface(static_cast<ITdftLinkInfo*>(this), ppv);
  return CTdftConnection::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftPhysicalConnection::Initialize(ITdftResponseCallback* link, BYTE connectionIndex, const ULONGLONG* linkId,
                                            BYTE role) {
  if (linkId == nullptr) return E_INVALIDARG;
  m_own.Version = TDFT_LINK_INFO_VERSION;
  m_own.Role = role != 0 ? 1 : 0;
  m_own.Flags = TDFT_LINK_FLAG_FINAL_RESPONSE;
  m_own.LinkId = *linkId;
  DWORD chars = TDFT_COMPUTER_NAME_CHARS;
  WCHAR name[TDFT_COMPUTER_NAME_CHARS] = {};
  if (!GetComputerNameW(name, &chars)) return E_FAIL;
  name[TDFT_COMPUTER_NAME_CHARS - 1] = 0;
  std::memcpy(m_own.ComputerName, name, sizeof(name));
  const ULONG* channels = m_own.Role != 0 ? kRoleSetChannels : kRoleClearChannels;
  HRESULT hr = InitializeChannels(link, connectionIndex, channels[0], channels[1]);
  if (FAILED(hr)) return hr;
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_sendEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_stopEvent == nullptr || m_sendEvent == nullptr) return E_OUTOFMEMORY;
  InterlockedExchange(&m_running, 1);
  m_thread = KqCreateThread(ControlThread, this, &m_threadId);
  return m_thread == nullptr ? E_OUTOFMEMORY : S_OK;
}

void CTdftPhysicalConnection::StopControlThread() {
  InterlockedExchange(&m_running, 0);
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  if (m_thread != nullptr) {
    if (m_threadId != GetCurrentThreadId()) WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  for (HANDLE* event : {&m_stopEvent, &m_sendEvent}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
}

DWORD WINAPI CTdftPhysicalConnection::ControlThread(LPVOID parameter) {
  static_cast<CTdftPhysicalConnection*>(parameter)->ControlLoop();
  return 0;
}

void CTdftPhysicalConnection::ControlLoop() {
  HANDLE waits[2] = {m_stopEvent, m_sendEvent};
  while (InterlockedCompareExchange(&m_running, 0, 0) != 0) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    const TDFT_LINK_INFO own = OwnInfo();
    SendRequest(TDFT_OP_LINK_INFO, &own, sizeof(own));
  }
}

// The own information as it goes out, in a request or an answer: an answer sent before the own
// request went out carries the brand number too.
TDFT_LINK_INFO CTdftPhysicalConnection::OwnInfo() {
  EnterCriticalSection(&m_linkInfoLock);
  m_own.BrandNumber = m_brand;
  const TDFT_LINK_INFO own = m_own;
  LeaveCriticalSection(&m_linkInfoLock);
  return own;
}

HRESULT CTdftPhysicalConnection::SendRequest(BYTE opcode, const void* payload, ULONG length) {
  if ((opcode & TDFT_OP_RESPONSE) != 0) return E_INVALIDARG;
  if (Transmitter() == nullptr) return E_FAIL;
  BYTE channel = 0;
  HRESULT hr = AllocateChannel(&channel);
  if (FAILED(hr)) return hr;
  TDFT_PACKET_HEADER header = {};
  header.Magic = TDFT_PACKET_MAGIC;
  header.ConnectionIndex = ConnectionIndex();
  header.Channel = channel;
  header.OperationCode = opcode;
  header.PayloadLength = length;
  hr = Transmitter()->SendPacket(&header, payload, 1);
  if (FAILED(hr) || opcode == TDFT_OP_BYE) {
    EnterCriticalSection(&m_connectionLock);
    HandBack(channel);
    LeaveCriticalSection(&m_connectionLock);
  }
  return hr;
}

void CTdftPhysicalConnection::Answer(const TDFT_PACKET_HEADER* request, BYTE rpCode, const void* payload,
                                     ULONG length) {
  if (Transmitter() == nullptr) return;
  TDFT_PACKET_HEADER answer = *request;
  answer.OperationCode = static_cast<BYTE>(request->OperationCode | TDFT_OP_RESPONSE);
  answer.RpCode = rpCode;
  answer.PayloadLength = length;
  Transmitter()->SendPacket(&answer, payload, 1);
}

HRESULT CTdftPhysicalConnection::CheckHeader(const TDFT_PACKET_HEADER* header) {
  return header == nullptr ? E_INVALIDARG : S_OK;
}

HRESULT CTdftPhysicalConnection::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                         const void* data2, ULONG size2) {
  if (header == nullptr || header->Magic != TDFT_PACKET_MAGIC || header->ConnectionIndex != ConnectionIndex()) {
    return S_OK;
  }
  // The events go out after every lock is left and with this connection held: the client may
  // drop the link's last reference in its event, which ends the link and its connections.
  AddRef();
  const BYTE opcode = header->OperationCode;
  ULONG event = 0;
  if ((opcode & TDFT_OP_RESPONSE) != 0) {
    EnterCriticalSection(&m_connectionLock);
    const bool answersOurs = IsBusy(header->Channel);
    if (answersOurs) HandBack(header->Channel);
    LeaveCriticalSection(&m_connectionLock);
    if (answersOurs && (opcode & ~TDFT_OP_RESPONSE) == TDFT_OP_LINK_INFO && header->RpCode == TDFT_RPCODE_SUCCESS) {
      CheckLinkInfo(data1, size1, data2, size2, &event);
    }
  } else if (opcode == TDFT_OP_LINK_INFO) {
    const BYTE rpCode = CheckLinkInfo(data1, size1, data2, size2, &event);
    const TDFT_LINK_INFO own = OwnInfo();
    Answer(header, rpCode, &own, sizeof(own));
  } else if (opcode == TDFT_OP_BYE) {
    event = TDFT_EVENT_PEER_CLOSED;
  } else {
    Answer(header, TDFT_RPCODE_NOT_IMPLEMENTED, nullptr, 0);
  }
  if (event != 0) Link()->Notify(event, nullptr);
  Release();
  return S_OK;
}

BYTE CTdftPhysicalConnection::CheckLinkInfo(const void* data1, ULONG size1, const void* data2, ULONG size2,
                                            ULONG* event) {
  if (static_cast<ULONGLONG>(size1) + size2 != sizeof(TDFT_LINK_INFO) || (size1 != 0 && data1 == nullptr) ||
      (size2 != 0 && data2 == nullptr)) {
    return TDFT_RPCODE_INVALID_PARAMETER;
  }
  TDFT_LINK_INFO info;
  if (size1 != 0) std::memcpy(&info, data1, size1);
  if (size2 != 0) std::memcpy(reinterpret_cast<BYTE*>(&info) + size1, data2, size2);
  info.ComputerName[TDFT_COMPUTER_NAME_CHARS - 1] = 0;
  const ULONGLONG linkId = info.LinkId;
  if (info.Version != TDFT_LINK_INFO_VERSION) return TDFT_RPCODE_NO_INTERFACE;
  if (linkId == 0) return TDFT_RPCODE_INVALID_HANDLE;
  if ((info.Role != 0) == (m_own.Role != 0)) return TDFT_RPCODE_NO_INTERFACE;
  EnterCriticalSection(&m_linkInfoLock);
  BYTE rpCode = TDFT_RPCODE_SUCCESS;
  bool raiseUp = false;
  if (m_linkUp && m_peerLinkId != 0 && linkId != m_peerLinkId) {
    rpCode = TDFT_RPCODE_PEER_CHANGED;
  } else {
    m_peerSpeed = PeerSpeedOf(m_transport, info.SpeedClass);
    m_peer = info;
    m_peerLinkId = linkId;
    if (m_own.Role == 0) m_brand = info.BrandNumber;
    raiseUp = m_linkUp == 0;
    m_linkUp = 1;
  }
  if (rpCode == TDFT_RPCODE_PEER_CHANGED) *event = TDFT_EVENT_PEER_CHANGED;
  if (raiseUp) *event = TDFT_EVENT_LINK_UP;
  LeaveCriticalSection(&m_linkInfoLock);
  return rpCode;
}

ULONG CTdftPhysicalConnection::GetConnectionType() { return TDFT_CONNECTION_CONTROL; }

HRESULT CTdftPhysicalConnection::SetTransportInfo(ULONG transport, ULONG mbps, ULONG brand) {
  EnterCriticalSection(&m_linkInfoLock);
  m_transport = transport;
  m_localSpeed = mbps;
  if (m_own.Role != 0) m_brand = brand;
  if (transport == TDFT_TRANSPORT_DEVICE) m_own.SpeedClass = SpeedClassOf(mbps);
  LeaveCriticalSection(&m_linkInfoLock);
  return S_OK;
}

HRESULT CTdftPhysicalConnection::SendLinkInfo() {
  if (m_thread == nullptr || m_sendEvent == nullptr) return E_FAIL;
  SetEvent(m_sendEvent);
  return S_OK;
}

HRESULT CTdftPhysicalConnection::SendBye() {
  EnterCriticalSection(&m_byeLock);
  const HRESULT hr = SendRequest(TDFT_OP_BYE, nullptr, 0);
  LeaveCriticalSection(&m_byeLock);
  return hr;
}

void CTdftPhysicalConnection::ForgetPeer() {
  EnterCriticalSection(&m_linkInfoLock);
  m_peer = {};
  m_peerLinkId = 0;
  m_peerSpeed = 100;
  if (m_own.Role == 0) m_brand = 0;  // taken from the peer
  m_linkUp = 0;
  LeaveCriticalSection(&m_linkInfoLock);
}

const ULONGLONG* CTdftPhysicalConnection::GetPeerId() { return &m_peerLinkId; }
const WCHAR* CTdftPhysicalConnection::GetPeerName() { return m_peer.ComputerName; }
BYTE CTdftPhysicalConnection::GetPeerFlags() { return m_peer.Flags; }
ULONG CTdftPhysicalConnection::GetBrandId() { return m_brand; }

HRESULT CTdftPhysicalConnection::GetLocalSpeed(ULONG* transport, ULONG* mbps) {
  if (transport != nullptr) *transport = m_transport;
  if (mbps != nullptr) *mbps = m_localSpeed;
  return S_OK;
}

HRESULT CTdftPhysicalConnection::GetPeerSpeed(ULONG* transport, ULONG* mbps) {
  if (transport != nullptr) *transport = m_transport;
  if (mbps != nullptr) *mbps = m_peerSpeed;
  return S_OK;
}
