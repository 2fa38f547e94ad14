#include "tdft_link.h"

#include <atomic>
#include <new>

#include <windows.h>

#include "kq_thread.h"
#include "tdft_brand_number.h"
#include "tdft_master_connection.h"
#include "tdft_net_socket.h"
#include "tdft_peer_limits.h"
#include "tdft_slave_connection.h"
#include "tdft_usb_socket.h"

namespace {

constexpr ULONG kReceiveSizes[] = {16u << 20, 8u << 20, TDFT_SMALLEST_RECEIVE_BUFFER};

// Where a TCP listener's accepted connection is: none accepted (or not a listener), waiting for
// its valid link information, up, or being replaced by a waiting connection.
constexpr LONG kNoConnection = 0;
constexpr LONG kAwaitingLinkInfo = 1;
constexpr LONG kLinkedUp = 2;
constexpr LONG kReplacing = 3;
// How often a listener whose connection is overdue looks for a waiting one.
constexpr DWORD kWaitingConnectionPollMs = 250;

bool IsSet(const volatile BYTE& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE) != 0; }
void SetFlag(volatile BYTE& flag, bool value) { __atomic_store_n(&flag, value ? 1 : 0, __ATOMIC_RELEASE); }

}  // namespace

extern "C" HRESULT CreateTdftLinkV2(ITdftLink** link, IUnknown* outer, const TDFT_LINK_PARAMS* params) {
  return CTdftLink::Create(link, outer, params);
}

HRESULT CTdftLink::Create(ITdftLink** link, IUnknown* outer, const TDFT_LINK_PARAMS* params) {
  if (link == nullptr) return E_INVALIDARG;
  *link = nullptr;
  return KqCreateObject(new (std::nothrow) CTdftLink(outer), IID_ITdftLink, reinterpret_cast<void**>(link),
                        [&](CTdftLink* created) { return created->Initialize(params); });
}

// Two links made within one millisecond would share the time: a later id is always above the
// last one handed out.
ULONGLONG CTdftLink::NewLinkId() {
  static std::atomic<ULONG> last{0};
  ULONG previous = last.load();
  ULONG low;
  do {
    low = timeGetTime();
    if (low <= previous && previous - low < 0x80000000u) low = previous + 1;
  } while (!last.compare_exchange_weak(previous, low));
  return (static_cast<ULONGLONG>(GetCurrentProcessId()) << 32) | low;
}

CTdftLink::CTdftLink(IUnknown* outer)
    : KQC_Unknown(outer), m_linkId(NewLinkId()), m_linkInfoWaitMs(TdftCurrentPeerLimits().linkInfoWaitMs) {
  for (CRITICAL_SECTION* lock : {&m_transmitterLock, &m_stateLock, &m_threadLock}) InitializeCriticalSection(lock);
}

CTdftLink::~CTdftLink() {
  Uninitialize();
  for (CRITICAL_SECTION* lock : {&m_transmitterLock, &m_stateLock, &m_threadLock}) DeleteCriticalSection(lock);
}

HRESULT CTdftLink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftLink)) return GetInterface(static_cast<ITdftLink*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftTransmitter)) return GetInterface(static_cast<ITdftTransmitter*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftReceiver)) return GetInterface(static_cast<ITdftReceiver*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftResponseCallback)) {
    return GetInterface(static_cast<ITdftResponseCallback*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_ITdftLinkInfo)) return GetInterface(static_cast<ITdftLinkInfo*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftBrandControl) && m_control != nullptr) return m_control->QueryInterface(riid, ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftLink::Initialize(const TDFT_LINK_PARAMS* params) {
  HRESULT hr = CopyParameters(params);
  if (SUCCEEDED(hr)) {
    SetFlag(m_valid, true);
    hr = AllocateBuffers();
  }
  if (SUCCEEDED(hr)) hr = CTdftPacketScheduler::Create(&m_scheduler, nullptr, static_cast<ITdftReceiver*>(this));
  if (SUCCEEDED(hr)) hr = StartLinkThread();
  if (SUCCEEDED(hr)) hr = CreateConnections();
  if (FAILED(hr)) Uninitialize();
  return hr;
}

HRESULT CTdftLink::CopyParameters(const TDFT_LINK_PARAMS* params) {
  if (params == nullptr) return E_INVALIDARG;
  m_transportType = params->TransportType;
  m_notifyMode = static_cast<ULONG>(params->NotifyMode);
  m_notifyTarget = params->NotifyTarget;
  m_notifyValue = params->NotifyValue;
  m_role = params->Role != 0 ? 1 : 0;
  if (m_transportType == TDFT_TRANSPORT_DEVICE) {
    ULONG length = 0;
    while (length < TDFT_PATH_CHARS && params->DevicePath[length] != 0) ++length;
    if (length == 0 || length == TDFT_PATH_CHARS) return E_INVALIDARG;
    for (ULONG i = 0; i <= length; ++i) m_devicePath[i] = params->DevicePath[i];
  } else if (m_transportType == TDFT_TRANSPORT_TCP) {
    m_peerAddress = params->Tcp.PeerAddress;
    m_peerPort = params->Tcp.Port;
  } else {
    return E_INVALIDARG;
  }
  return m_notifyMode == TDFT_NOTIFY_POSTMESSAGE || m_notifyMode == TDFT_NOTIFY_CALLBACK ? S_OK : E_INVALIDARG;
}

HRESULT CTdftLink::AllocateBuffers() {
  for (ULONG size : kReceiveSizes) {
    m_receiveBuffer = new (std::nothrow) BYTE[size]();
    if (m_receiveBuffer != nullptr) {
      m_receiveSize = size;
      break;
    }
  }
  if (m_receiveBuffer == nullptr) return E_OUTOFMEMORY;
  m_sendBuffer = new (std::nothrow) BYTE[TDFT_SEND_BUFFER_SIZE]();
  return m_sendBuffer == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CTdftLink::CreateConnections() {
  ITdftConnection* control = nullptr;
  HRESULT hr = CTdftPhysicalConnection::Create(&control, nullptr, static_cast<ITdftResponseCallback*>(this), 0,
                                               &m_linkId, m_role);
  if (FAILED(hr)) return hr;
  hr = control->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&m_connections[0]));
  if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_ITdftPhysicalConnection, reinterpret_cast<void**>(&m_control));
  if (SUCCEEDED(hr)) m_control->Release();  // lives as long as m_connections[0]
  if (FAILED(hr)) m_control = nullptr;
  control->Release();
  if (SUCCEEDED(hr)) hr = AddConnection(CTdftMasterConnection::Create, TDFT_CONNECTION_MASTER);
  if (SUCCEEDED(hr)) hr = AddConnection(CTdftSlaveConnection::Create, TDFT_CONNECTION_SLAVE);
  return hr;
}

HRESULT CTdftLink::AddConnection(ConnectionFactory factory, ULONG kind) {
  const BYTE index = IndexOfKind(kind);
  ITdftConnection* connection = nullptr;
  HRESULT hr = factory(&connection, nullptr, static_cast<ITdftResponseCallback*>(this), index);
  if (FAILED(hr)) return hr;
  hr = connection->QueryInterface(IID_ITdftReceiver, reinterpret_cast<void**>(&m_connections[index]));
  connection->Release();
  return hr;
}

void CTdftLink::Uninitialize() {
  SetFlag(m_valid, false);
  StopLinkThread();
  CloseTransport(false);
  if (m_scheduler != nullptr) m_scheduler->Release();
  m_scheduler = nullptr;
  m_control = nullptr;
  for (ITdftReceiver*& connection : m_connections) {
    // Every connection is a CTdftConnection; a client may still hold one, but its sessions and
    // jobs let go of the link now.
    if (connection != nullptr) static_cast<CTdftConnection*>(connection)->ReleaseAllChannels();
    if (connection != nullptr) connection->Release();
    connection = nullptr;
  }
  delete[] m_receiveBuffer;
  m_receiveBuffer = nullptr;
  delete[] m_sendBuffer;
  m_sendBuffer = nullptr;
}

HRESULT CTdftLink::StartLinkThread() {
  EnterCriticalSection(&m_threadLock);
  HRESULT hr = S_OK;
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_brokenEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_acceptedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_stopEvent == nullptr || m_brokenEvent == nullptr || m_acceptedEvent == nullptr) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    InterlockedExchange(&m_threadRunning, 1);
    m_thread = KqCreateThread(LinkThread, this, &m_threadId);
    if (m_thread == nullptr) hr = E_OUTOFMEMORY;
  }
  LeaveCriticalSection(&m_threadLock);
  return hr;
}

void CTdftLink::StopLinkThread() {
  InterlockedExchange(&m_threadRunning, 0);
  EnterCriticalSection(&m_threadLock);
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  if (m_thread != nullptr) {
    if (m_threadId != GetCurrentThreadId()) WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  for (HANDLE* event : {&m_stopEvent, &m_brokenEvent, &m_acceptedEvent}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
  LeaveCriticalSection(&m_threadLock);
}

DWORD WINAPI CTdftLink::LinkThread(LPVOID parameter) {
  static_cast<CTdftLink*>(parameter)->LinkLoop();
  return 0;
}

// An accepted connection only wakes the loop to start its wait.
void CTdftLink::LinkLoop() {
  HANDLE waits[3] = {m_stopEvent, m_brokenEvent, m_acceptedEvent};
  while (InterlockedCompareExchange(&m_threadRunning, 0, 0) != 0) {
    const DWORD woken = WaitForMultipleObjects(3, waits, FALSE, AdmissionWaitMs());
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    if (InterlockedCompareExchange(&m_threadRunning, 0, 0) == 0) break;
    if (woken == WAIT_OBJECT_0 + 1 && !EndBrokenTransport()) return;
    if (woken == WAIT_TIMEOUT && !GiveWayWhenOverdue()) return;
  }
}

// A broken transport is closed once; a later break (an error after the close) finds none and
// raises nothing, so the client hears of the loss once. The packets that arrived before the break
// are handed on first: a bye just before the close is the peer closing, not a loss.
//
// The link is held meanwhile. Without that, a client dropping its last reference in an event on
// the dispatcher would destroy the link there, waiting for this thread while this thread waits
// for the dispatcher. So the last reference goes here at the latest, after the event, and the
// loop must not touch the link again. A link already being destroyed is left to its destructor.
// False when the link is gone or being destroyed (its destructor waits for this thread then).
bool CTdftLink::EndBrokenTransport() {
  if (!HoldForLinkThread()) return false;
  const bool closed = CloseTransport(true);
  SetFlag(m_linkUp, false);
  if (closed) Notify(TDFT_EVENT_LINK_DOWN, nullptr);
  return Release() != 0;
}

bool CTdftLink::HoldForLinkThread() {
  // A count that was at zero is being destroyed: the reference taken here is not ours to drop.
  if (AddRef() <= 1) return false;
  if (!IsBeingDestroyed()) return true;
  Release();
  return false;
}

DWORD CTdftLink::AdmissionWaitMs() {
  if (InterlockedCompareExchange(&m_admission, 0, 0) != kAwaitingLinkInfo || m_linkInfoWaitMs == INFINITE) {
    return INFINITE;
  }
  ITdftSocket* transport = TransportReference();
  if (transport == nullptr) return INFINITE;  // closed: nothing to give way
  transport->Release();
  const ULONGLONG waited = GetTickCount64() - __atomic_load_n(&m_acceptedAt, __ATOMIC_ACQUIRE);
  return waited < m_linkInfoWaitMs ? static_cast<DWORD>(m_linkInfoWaitMs - waited) : kWaitingConnectionPollMs;
}

bool CTdftLink::IsOverdue() {
  return InterlockedCompareExchange(&m_admission, 0, 0) == kAwaitingLinkInfo && m_linkInfoWaitMs != INFINITE &&
         GetTickCount64() - __atomic_load_n(&m_acceptedAt, __ATOMIC_ACQUIRE) >= m_linkInfoWaitMs;
}

// The link is held meanwhile, as in EndBrokenTransport.
bool CTdftLink::GiveWayWhenOverdue() {
  if (!IsOverdue()) return true;
  if (!HoldForLinkThread()) return false;
  ITdftSocket* successor = WaitingSuccessor();
  if (successor != nullptr) ReplaceConnection(successor);
  return Release() != 0;
}

ITdftSocket* CTdftLink::WaitingSuccessor() {
  ITdftSocket* transport = TransportReference();
  if (transport == nullptr) return nullptr;
  ITdftListeningSocket* listening = nullptr;
  ITdftSocket* successor = nullptr;
  if (SUCCEEDED(transport->QueryInterface(IID_ITdftListeningSocket, reinterpret_cast<void**>(&listening)))) {
    if (listening->HasWaitingConnection()) listening->CreateSuccessor(&successor, m_receiveBuffer);
    listening->Release();
  }
  transport->Release();
  return successor;
}

// A valid link information already on its way may have won: the link is up on this connection
// then, and the successor goes with the listening sockets (an up link accepts no other). Else the
// old transport is closed first, so that no packet of its peer is handed on after what that peer
// left here is forgotten; its link-up, if one is still raised meanwhile, is not (AdmitsLinkUp).
void CTdftLink::ReplaceConnection(ITdftSocket* successor) {
  if (InterlockedCompareExchange(&m_admission, kReplacing, kAwaitingLinkInfo) != kAwaitingLinkInfo) {
    successor->Release();
    return;
  }
  CloseTransport(false);
  ForgetDroppedPeer();
  InterlockedExchange(&m_admission, kNoConnection);
  InstallTransport(successor);
}

// Its jobs are stopped and let go of, what it told the control connection is forgotten, a break
// of its transport not yet handled is dropped and a write that failed on it no longer marks the
// link invalid. Its transport and its jobs are gone by now, so nothing sends on it any more.
void CTdftLink::ForgetDroppedPeer() {
  ITdftReceiver* slave = m_connections[IndexOfKind(TDFT_CONNECTION_SLAVE)];
  if (slave != nullptr) static_cast<CTdftConnection*>(slave)->ReleaseAllChannels();
  static_cast<CTdftPhysicalConnection*>(m_control)->ForgetPeer();
  EnterCriticalSection(&m_threadLock);
  if (m_brokenEvent != nullptr) ResetEvent(m_brokenEvent);
  LeaveCriticalSection(&m_threadLock);
  RestoreValidUnlessClosing();
}

// A close marks the link closing before invalid: read after this store, closing tells whether a
// close came meanwhile.
void CTdftLink::RestoreValidUnlessClosing() {
  __atomic_store_n(&m_valid, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&m_closing, __ATOMIC_SEQ_CST) != 0) SetFlag(m_valid, false);
}

// Under the state lock, unless the client closed the link meanwhile. A successor that cannot
// start leaves the link without a transport, which the client hears as a loss.
void CTdftLink::InstallTransport(ITdftSocket* successor) {
  EnterCriticalSection(&m_stateLock);
  bool installed = false;
  HRESULT hr = S_OK;
  if (m_transport == nullptr && !IsSet(m_closing)) {
    m_transport = successor;
    successor = nullptr;
    installed = true;
    hr = m_scheduler->Start();
    if (SUCCEEDED(hr)) hr = m_transport->Start(static_cast<ITdftSocketCallback*>(this), 1);
  }
  LeaveCriticalSection(&m_stateLock);
  if (successor != nullptr) successor->Release();
  if (installed && FAILED(hr) && CloseTransport(false)) Notify(TDFT_EVENT_LINK_DOWN, nullptr);
}

bool CTdftLink::AdmitsLinkUp() {
  return InterlockedCompareExchange(&m_admission, kLinkedUp, kAwaitingLinkInfo) != kReplacing;
}

void CTdftLink::RaiseBroken() {
  EnterCriticalSection(&m_threadLock);
  if (m_brokenEvent != nullptr) SetEvent(m_brokenEvent);
  LeaveCriticalSection(&m_threadLock);
}

HRESULT CTdftLink::Start() {
  EnterCriticalSection(&m_stateLock);
  HRESULT hr = S_OK;
  if (!m_started) {
    hr = OpenTransport();
    if (SUCCEEDED(hr) && m_transport == nullptr) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = m_scheduler->Start();
    if (SUCCEEDED(hr)) hr = m_transport->Start(static_cast<ITdftSocketCallback*>(this), 1);
    if (SUCCEEDED(hr)) {
      // A TCP listener waits for the client's link information and answers it.
      if (!(m_transportType == TDFT_TRANSPORT_TCP && m_role)) m_control->SendLinkInfo();
      m_started = 1;
    } else {
      CloseTransport(false);
    }
  }
  LeaveCriticalSection(&m_stateLock);
  return hr;
}

HRESULT CTdftLink::OpenTransport() {
  if (m_transport != nullptr) return E_FAIL;
  HRESULT hr = E_FAIL;
  if (m_transportType == TDFT_TRANSPORT_DEVICE) {
    hr = CTdftUsbSocket::Create(&m_transport, nullptr, m_devicePath, m_receiveBuffer);
  } else if (m_transportType == TDFT_TRANSPORT_TCP) {
    hr = CTdftNetSocket::Create(&m_transport, nullptr, m_role, m_peerPort, m_peerAddress, m_receiveBuffer);
  }
  if (FAILED(hr)) return hr;
  m_localSpeed = m_transport->GetSpeed();
  const ULONG brand =
      m_transportType == TDFT_TRANSPORT_DEVICE && m_role ? TdftReadBrandNumber(m_transport) : 0;
  m_control->SetTransportInfo(m_transportType, m_localSpeed, brand);
  return S_OK;
}

// The transport is taken under the state lock and ended outside it: its stop and the scheduler's
// wait for the transport's reader and the dispatcher, which may be on their way to that lock (a
// packet being answered, a client sending from an event).
bool CTdftLink::CloseTransport(bool handOnQueued) {
  EnterCriticalSection(&m_stateLock);
  ITdftSocket* transport = m_transport;
  m_transport = nullptr;
  LeaveCriticalSection(&m_stateLock);
  if (transport != nullptr) {
    transport->Stop();
    transport->Release();
  }
  if (m_scheduler != nullptr) {
    if (handOnQueued) {
      m_scheduler->Finish();
    } else {
      m_scheduler->Stop();
    }
  }
  return transport != nullptr;
}

ITdftSocket* CTdftLink::TransportReference() {
  EnterCriticalSection(&m_stateLock);
  ITdftSocket* transport = m_transport;
  if (transport != nullptr) transport->AddRef();
  LeaveCriticalSection(&m_stateLock);
  return transport;
}

const WCHAR* CTdftLink::GetPeerName() { return m_control != nullptr ? m_control->GetPeerName() : nullptr; }

BYTE CTdftLink::IndexOfKind(ULONG kind) const {
  if (kind == TDFT_CONNECTION_CONTROL) return 0;
  const bool master = kind == TDFT_CONNECTION_MASTER;
  return m_role ? (master ? 1 : 2) : (master ? 2 : 1);
}

HRESULT CTdftLink::GetConnection(ITdftConnection** connection, ULONG kind) {
  if (connection == nullptr) return E_POINTER;
  *connection = nullptr;
  if (!IsSet(m_linkUp)) return E_FAIL;
  if (kind > TDFT_CONNECTION_SLAVE) return E_INVALIDARG;
  ITdftReceiver* receiver = m_connections[IndexOfKind(kind)];
  if (receiver == nullptr) return E_NOTIMPL;
  return receiver->QueryInterface(IID_ITdftConnection, reinterpret_cast<void**>(connection));
}

HRESULT CTdftLink::Shutdown(ULONG flags) {
  if ((flags & TDFT_SHUTDOWN_SEND_BYE) != 0 && !IsSet(m_closing)) {
    SetFlag(m_closing, true);
    if (m_control != nullptr) m_control->SendBye();
  }
  if ((flags & (TDFT_SHUTDOWN_CLOSE | TDFT_SHUTDOWN_DISCONNECT)) != 0) {
    SetFlag(m_closing, true);
    SetFlag(m_valid, false);
  }
  if ((flags & TDFT_SHUTDOWN_DISCONNECT) != 0) CloseTransport(false);
  return S_OK;
}

HRESULT CTdftLink::Lock() {
  EnterCriticalSection(&m_transmitterLock);
  return S_OK;
}

HRESULT CTdftLink::Unlock() {
  LeaveCriticalSection(&m_transmitterLock);
  return S_OK;
}

HRESULT CTdftLink::SendPacket(TDFT_PACKET_HEADER* header, const void* payload, ULONG lock) {
  ITdftSocket* transport = TransportReference();
  if (transport == nullptr) return E_FAIL;
  if (lock) Lock();
  HRESULT hr;
  if (header == nullptr) {
    hr = E_INVALIDARG;
  } else if ((header->PayloadLength != 0 && payload == nullptr) || !IsSet(m_valid)) {
    hr = E_FAIL;
  } else {
    hr = TdftWritePacket(transport, m_sendBuffer, header, payload, m_linkId);
    if (FAILED(hr)) SetFlag(m_valid, false);
  }
  if (lock) Unlock();
  transport->Release();
  return hr;
}

HRESULT CTdftLink::SendRaw(TDFT_PACKET_HEADER* packet, ULONG lock) {
  ITdftSocket* transport = TransportReference();
  if (transport == nullptr) return E_FAIL;
  if (lock) Lock();
  const HRESULT hr = packet == nullptr ? E_INVALIDARG : TdftWriteRawPacket(transport, packet, m_linkId);
  if (lock) Unlock();
  transport->Release();
  return hr;
}

HRESULT CTdftLink::CheckHeader(const TDFT_PACKET_HEADER* header) { return TdftCheckPacketHeader(header, m_receiveSize); }

// The link is held while a connection takes the packet: a client may let go of its last reference
// in an event raised under the connection's lock, and the link and its connections must then end
// here, after the connection has left its lock, not inside it.
HRESULT CTdftLink::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                           ULONG size2) {
  // A count that was at zero is being destroyed: the reference taken here is not ours to drop.
  const bool held = AddRef() > 1;
  TdftRoutePacket(m_connections, header, data1, size1, data2, size2);
  if (held) Release();
  return S_OK;
}

HRESULT CTdftLink::Notify(ULONG event, IUnknown* object) {
  if (IsSet(m_closing)) return S_OK;
  if (event == TDFT_EVENT_LINK_UP && !AdmitsLinkUp()) return S_OK;
  // A count that was at zero is being destroyed: the reference taken here is not ours to drop.
  if (AddRef() <= 1) return S_OK;
  if (!IsBeingDestroyed()) {
    if ((event & TDFT_EVENT_CLASS_LINK) != 0) {
      object = static_cast<ITdftLink*>(this);
      if (event == TDFT_EVENT_LINK_UP) {
        m_peerLinkId = *m_control->GetPeerId();
        ITdftLinkInfo* info = nullptr;
        if (SUCCEEDED(m_control->QueryInterface(IID_ITdftLinkInfo, reinterpret_cast<void**>(&info)))) {
          info->GetPeerSpeed(nullptr, &m_peerSpeed);
          info->Release();
        }
        SetFlag(m_linkUp, true);
      } else if (event == TDFT_EVENT_LINK_DOWN) {
        SetFlag(m_linkUp, false);
      } else if (event == TDFT_EVENT_PEER_CLOSED) {
        SetFlag(m_closing, true);
        SetFlag(m_linkUp, false);
      }
    }
    Deliver(event, object);
  }
  Release();
  return S_OK;
}

// The reference handed over with the object goes back when the event cannot be delivered.
void CTdftLink::Deliver(ULONG event, IUnknown* object) {
  if (object != nullptr) object->AddRef();
  bool delivered = false;
  if (m_notifyMode == TDFT_NOTIFY_POSTMESSAGE) {
    HWND window = reinterpret_cast<HWND>(m_notifyTarget);
    delivered = window != nullptr &&
                PostMessageW(window, static_cast<UINT>(m_notifyValue),
                             static_cast<WPARAM>(static_cast<LONG_PTR>(static_cast<LONG>(event))),
                             reinterpret_cast<LPARAM>(object));
  } else {
    auto callback = reinterpret_cast<TdftLinkEventCallback>(m_notifyTarget);
    if (callback != nullptr) {
      callback(m_notifyValue, event, object);
      delivered = true;
    }
  }
  if (!delivered && object != nullptr) object->Release();
}

HRESULT CTdftLink::GetLocalSpeed(ULONG* transport, ULONG* mbps) {
  if (transport != nullptr) *transport = m_transportType;
  if (mbps != nullptr) *mbps = m_localSpeed;
  return S_OK;
}

HRESULT CTdftLink::GetPeerSpeed(ULONG* transport, ULONG* mbps) {
  if (transport != nullptr) *transport = m_transportType;
  if (mbps != nullptr) *mbps = m_peerSpeed;
  return S_OK;
}

// A listener's accepted connection starts its link information wait.
HRESULT CTdftLink::OnConnected(ITdftSocket*, const WCHAR*) {
  if (m_transportType != TDFT_TRANSPORT_TCP || !m_role) return S_OK;
  __atomic_store_n(&m_acceptedAt, GetTickCount64(), __ATOMIC_RELEASE);
  InterlockedCompareExchange(&m_admission, kAwaitingLinkInfo, kNoConnection);
  EnterCriticalSection(&m_threadLock);
  if (m_acceptedEvent != nullptr) SetEvent(m_acceptedEvent);
  LeaveCriticalSection(&m_threadLock);
  return S_OK;
}

HRESULT CTdftLink::OnBroken(ITdftSocket*) {
  RaiseBroken();
  return S_OK;
}

HRESULT CTdftLink::OnData(ITdftSocket* socket, void* unit, ULONG size) {
  return TdftDeliverUnit(m_scheduler, socket, unit, size);
}

HRESULT CTdftLink::OnError(ITdftSocket*, ULONG) {
  RaiseBroken();
  return S_OK;
}
