#include "kq_socket.h"

#include <new>

#include <windows.h>
#include <strsafe.h>
#include <winsock2.h>  // after every other system header

#include "kq_thread.h"

namespace {

typedef INT(WINAPI* GetAddrInfoWFunction)(PCWSTR, PCWSTR, const ADDRINFOW*, PADDRINFOW*);
typedef INT(WINAPI* GetNameInfoWFunction)(const SOCKADDR*, int, PWCHAR, DWORD, PWCHAR, DWORD, INT);
typedef void(WINAPI* FreeAddrInfoWFunction)(PADDRINFOW);

// GetProcAddress hands every export back as FARPROC. The cast to the export's own type goes
// through void (*)(), the function type that stands for any function, so that a compiler that
// checks function casts does not take it for a mismatch.
template <typename Function>
Function ExportAs(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

constexpr int kListenBacklog = 5;
constexpr LONG kSelectSeconds = 1;
constexpr DWORD kIdleSleepMs = 10;

// WinSock and the resolver functions, shared by every socket of this library. Started by the
// first socket and shut down by the last one, under one lock so that a socket created while the
// last one goes away finds them bound.
//
// The binding goes with the library's image when it is unloaded; one still used by a socket at
// the process's exit is left as it is.
struct WinsockBinding {
  WinsockBinding() { InitializeCriticalSection(&lock); }
  ~WinsockBinding() {
    if (sockets == 0) DeleteCriticalSection(&lock);
  }
  CRITICAL_SECTION lock;
  LONG sockets = 0;
  bool started = false;
  HMODULE module = nullptr;
  GetAddrInfoWFunction getAddrInfo = nullptr;
  GetNameInfoWFunction getNameInfo = nullptr;
  FreeAddrInfoWFunction freeAddrInfo = nullptr;
  bool bound = false;
};

WinsockBinding& Binding() {
  static WinsockBinding binding;
  return binding;
}

void BindWinsock(WinsockBinding& b) {
  WSADATA data;
  b.started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  b.module = LoadLibraryW(u"ws2_32.dll");
  if (b.module == nullptr) return;
  b.getNameInfo = ExportAs<GetNameInfoWFunction>(GetProcAddress(b.module, "GetNameInfoW"));
  b.getAddrInfo = ExportAs<GetAddrInfoWFunction>(GetProcAddress(b.module, "GetAddrInfoW"));
  b.freeAddrInfo = ExportAs<FreeAddrInfoWFunction>(GetProcAddress(b.module, "FreeAddrInfoW"));
  b.bound = b.getNameInfo != nullptr && b.getAddrInfo != nullptr && b.freeAddrInfo != nullptr;
}

void UnbindWinsock(WinsockBinding& b) {
  b.bound = false;
  b.getNameInfo = nullptr;
  b.getAddrInfo = nullptr;
  b.freeAddrInfo = nullptr;
  if (b.module != nullptr) FreeLibrary(b.module);
  b.module = nullptr;
  if (b.started) WSACleanup();
  b.started = false;
}

void AttachSocket() {
  WinsockBinding& b = Binding();
  EnterCriticalSection(&b.lock);
  if (b.sockets++ == 0) BindWinsock(b);
  LeaveCriticalSection(&b.lock);
}

void DetachSocket() {
  WinsockBinding& b = Binding();
  EnterCriticalSection(&b.lock);
  if (--b.sockets == 0) UnbindWinsock(b);
  LeaveCriticalSection(&b.lock);
}

// The resolver functions, or false when they are not all bound.
bool Resolver(GetAddrInfoWFunction& getAddrInfo, GetNameInfoWFunction& getNameInfo,
              FreeAddrInfoWFunction& freeAddrInfo) {
  WinsockBinding& b = Binding();
  EnterCriticalSection(&b.lock);
  const bool bound = b.bound;
  getAddrInfo = b.getAddrInfo;
  getNameInfo = b.getNameInfo;
  freeAddrInfo = b.freeAddrInfo;
  LeaveCriticalSection(&b.lock);
  return bound;
}

bool IsStreamFamily(int family) { return family == AF_INET || family == AF_INET6; }

}  // namespace

HRESULT KQC_Socket::Create(IKQ_Socket** socket, IUnknown* outer, BYTE server, USHORT port, ULONG ipv4,
                           void* receiveBuffer) {
  if (socket == nullptr) return E_INVALIDARG;
  *socket = nullptr;
  KQC_Socket* object = new (std::nothrow) KQC_Socket(outer, server, port, ipv4, receiveBuffer);
  return KqCreateObject(object, IID_IKQ_Socket, reinterpret_cast<void**>(socket),
                        [](KQC_Socket* s) { return s->m_receiveBuffer == nullptr ? E_FAIL : S_OK; });
}

KQC_Socket::KQC_Socket(IUnknown* outer, BYTE server, USHORT port, ULONG ipv4, void* receiveBuffer)
    : KQC_Unknown(outer), m_receiveBuffer(receiveBuffer), m_peerIpv4(ipv4), m_port(port), m_server(server) {
  InitializeCriticalSection(&m_lock);
  for (SOCKET& s : m_listeners) s = INVALID_SOCKET;
  AttachSocket();
}

KQC_Socket::~KQC_Socket() {
  Stop();
  DetachSocket();
  DeleteCriticalSection(&m_lock);
}

HRESULT KQC_Socket::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv != nullptr && IsEqualGUID(riid, IID_IKQ_Socket)) return GetInterface(static_cast<IKQ_Socket*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT KQC_Socket::Start(IKQ_SocketCallback* callback, BYTE startReceiver) {
  EnterCriticalSection(&m_lock);
  m_callback = callback;
  m_startReceiver = startReceiver;
  LeaveCriticalSection(&m_lock);
  GetAddrInfoWFunction getAddrInfo;
  GetNameInfoWFunction getNameInfo;
  FreeAddrInfoWFunction freeAddrInfo;
  if (!Resolver(getAddrInfo, getNameInfo, freeAddrInfo)) return E_FAIL;
  if (!m_server) return Connect();

  EnterCriticalSection(&m_lock);
  HRESULT hr = S_OK;
  if (m_listenerThread != nullptr) {
    hr = E_FAIL;
  } else {
    InterlockedExchange(&m_listenerRunning, 1);
    m_listenerThread = KqCreateThread(ListenerThread, this, &m_listenerThreadId);
    if (m_listenerThread == nullptr) {
      InterlockedExchange(&m_listenerRunning, 0);
      hr = E_FAIL;
    }
  }
  LeaveCriticalSection(&m_lock);
  return hr;
}

HRESULT KQC_Socket::Stop() {
  EnterCriticalSection(&m_lock);
  m_callback = nullptr;
  LeaveCriticalSection(&m_lock);
  // The listener first: it may still accept and start a receiver, which is then stopped below.
  // Its sockets close before the connection ends, so a peer that sees the end finds the port free.
  InterlockedExchange(&m_listenerRunning, 0);
  JoinThread(m_listenerThread, m_listenerThreadId);
  EnterCriticalSection(&m_lock);
  for (SOCKET& s : m_listeners) {
    if (s != INVALID_SOCKET) closesocket(s);
    s = INVALID_SOCKET;
  }
  m_listenerCount = 0;
  if (m_connected != INVALID_SOCKET) shutdown(m_connected, SD_BOTH);
  LeaveCriticalSection(&m_lock);
  InterlockedExchange(&m_receiverRunning, 0);
  JoinThread(m_receiverThread, m_receiverThreadId);

  EnterCriticalSection(&m_lock);
  if (m_connected != INVALID_SOCKET) closesocket(m_connected);
  m_connected = INVALID_SOCKET;
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

// Waits for the thread unless it is the calling one (a thread never waits for itself), then
// closes its handle.
void KQC_Socket::JoinThread(HANDLE& thread, DWORD& threadId) {
  EnterCriticalSection(&m_lock);
  HANDLE handle = thread;
  const DWORD id = threadId;
  thread = nullptr;
  threadId = 0;
  LeaveCriticalSection(&m_lock);
  if (handle == nullptr) return;
  if (id != GetCurrentThreadId()) WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

int KQC_Socket::GetPeerText(WCHAR* buffer, int chars) {
  if (buffer == nullptr || chars <= 0) return 0;
  EnterCriticalSection(&m_lock);
  StringCchPrintfW(buffer, static_cast<size_t>(chars), u"%s", m_peerText);
  LeaveCriticalSection(&m_lock);
  size_t length = 0;
  StringCchLengthW(buffer, static_cast<size_t>(chars), &length);
  return static_cast<int>(length);
}

HRESULT KQC_Socket::IoControl(ULONG, void*, ULONG, void*, ULONG) { return E_NOTIMPL; }

int KQC_Socket::Send(const void* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  EnterCriticalSection(&m_lock);
  const SOCKET s = m_connected;
  LeaveCriticalSection(&m_lock);
  const char* bytes = static_cast<const char*>(data);
  int sent = 0;
  while (sent < length) {
    const int result = send(s, bytes + sent, length - sent, 0);
    if (result <= 0) return SOCKET_ERROR;
    sent += result;
  }
  return sent;
}

int KQC_Socket::Receive(void* buffer, int length) {
  bool alive = true;
  return ReceiveBytes(buffer, length, alive);
}

int KQC_Socket::ReceiveBytes(void* buffer, int length, bool& alive) {
  alive = true;
  if (buffer == nullptr || length <= 0) return 0;
  EnterCriticalSection(&m_lock);
  const SOCKET s = m_connected;
  LeaveCriticalSection(&m_lock);
  char* bytes = static_cast<char*>(buffer);
  int received = 0;
  while (received < length) {
    const int result = recv(s, bytes + received, length - received, 0);
    if (result > 0) {
      received += result;
      continue;
    }
    const int error = result == 0 ? 0 : WSAGetLastError();
    InterlockedExchange(&m_receiverRunning, 0);
    if (InterlockedExchange(&m_endReported, 1) == 0) alive = result == 0 ? NotifyClosed() : NotifyError(error);
    break;
  }
  return received;
}

IKQ_SocketCallback* KQC_Socket::Callback() {
  EnterCriticalSection(&m_lock);
  IKQ_SocketCallback* callback = IsBeingDestroyed() ? nullptr : m_callback;
  LeaveCriticalSection(&m_lock);
  return callback;
}

bool KQC_Socket::NotifyConnected() {
  IKQ_SocketCallback* callback = Callback();
  if (callback == nullptr) return true;
  AddRef();
  callback->OnConnected(this, m_peerText);
  return Release() != 0;
}

bool KQC_Socket::NotifyClosed() {
  IKQ_SocketCallback* callback = Callback();
  if (callback == nullptr) return true;
  AddRef();
  callback->OnClosed(this);
  return Release() != 0;
}

bool KQC_Socket::NotifyError(int wsaError) {
  IKQ_SocketCallback* callback = Callback();
  if (callback == nullptr) return true;
  AddRef();
  callback->OnError(this, wsaError);
  return Release() != 0;
}

HRESULT KQC_Socket::Connect() {
  GetAddrInfoWFunction getAddrInfo;
  GetNameInfoWFunction getNameInfo;
  FreeAddrInfoWFunction freeAddrInfo;
  if (!Resolver(getAddrInfo, getNameInfo, freeAddrInfo)) return E_FAIL;
  WCHAR host[32];
  WCHAR service[16];
  StringCchPrintfW(host, 32, u"%d.%d.%d.%d", (m_peerIpv4 >> 24) & 0xFF, (m_peerIpv4 >> 16) & 0xFF,
                   (m_peerIpv4 >> 8) & 0xFF, m_peerIpv4 & 0xFF);
  StringCchPrintfW(service, 16, u"%d", static_cast<int>(m_port));
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* results = nullptr;
  if (getAddrInfo(host, service, &hints, &results) != 0) return E_FAIL;

  SOCKET connected = INVALID_SOCKET;
  for (ADDRINFOW* r = results; r != nullptr && connected == INVALID_SOCKET; r = r->ai_next) {
    if (!IsStreamFamily(r->ai_family)) continue;
    const SOCKET s = socket(r->ai_family, r->ai_socktype, r->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    if (connect(s, r->ai_addr, static_cast<int>(r->ai_addrlen)) == 0) {
      connected = s;
    } else {
      closesocket(s);
    }
  }
  freeAddrInfo(results);
  if (connected == INVALID_SOCKET) return E_FAIL;

  TakeConnection(connected);
  NotifyConnected();  // the caller holds a reference: this Release is never the last
  if (m_startReceiver) StartReceiver();
  return S_OK;
}

void KQC_Socket::TakeConnection(SOCKET connected) {
  EnterCriticalSection(&m_lock);
  m_connected = connected;
  InterlockedExchange(&m_endReported, 0);
  LeaveCriticalSection(&m_lock);
  BuildPeerText();
}

void KQC_Socket::BuildPeerText() {
  GetAddrInfoWFunction getAddrInfo;
  GetNameInfoWFunction getNameInfo;
  FreeAddrInfoWFunction freeAddrInfo;
  if (!Resolver(getAddrInfo, getNameInfo, freeAddrInfo)) return;
  EnterCriticalSection(&m_lock);
  m_peerAddressLength = sizeof(m_peerAddress);
  if (getpeername(m_connected, reinterpret_cast<sockaddr*>(m_peerAddress), &m_peerAddressLength) == 0) {
    getNameInfo(reinterpret_cast<const SOCKADDR*>(m_peerAddress), m_peerAddressLength, m_peerText, kPeerTextChars,
                nullptr, 0, NI_NUMERICHOST);
  }
  LeaveCriticalSection(&m_lock);
}

// The lock is held until the handle is stored, so that the new thread, should it end the socket's
// life at once, finds its own handle to close.
bool KQC_Socket::StartReceiver() {
  EnterCriticalSection(&m_lock);
  bool started = m_receiverThread != nullptr;
  if (!started) {
    InterlockedExchange(&m_receiverRunning, 1);
    m_receiverThread = KqCreateThread(ReceiverThread, this, &m_receiverThreadId);
    started = m_receiverThread != nullptr;
    if (!started) InterlockedExchange(&m_receiverRunning, 0);
  }
  LeaveCriticalSection(&m_lock);
  return started;
}

DWORD WINAPI KQC_Socket::ListenerThread(LPVOID parameter) {
  static_cast<KQC_Socket*>(parameter)->ListenerLoop();
  return 0;
}

DWORD WINAPI KQC_Socket::ReceiverThread(LPVOID parameter) {
  static_cast<KQC_Socket*>(parameter)->ReceiverLoop();
  return 0;
}

bool KQC_Socket::OpenListeners(ADDRINFOW* results) {
  EnterCriticalSection(&m_lock);
  int count = 0;
  for (ADDRINFOW* r = results; r != nullptr && count < kMaxListeners; r = r->ai_next, ++count) {
    if (!IsStreamFamily(r->ai_family)) continue;
    SOCKET s = socket(r->ai_family, r->ai_socktype, r->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    if (bind(s, r->ai_addr, static_cast<int>(r->ai_addrlen)) != 0 || listen(s, kListenBacklog) != 0) {
      closesocket(s);
      continue;
    }
    m_listeners[count] = s;
  }
  m_listenerCount = count;
  LeaveCriticalSection(&m_lock);
  for (int i = 0; i < count; ++i) {
    if (m_listeners[i] != INVALID_SOCKET) return true;
  }
  return false;
}

// Selects on the listening sockets until one is ready while the listener runs, and accepts from
// it. INVALID_SOCKET when the listener stops or a select or accept fails.
SOCKET KQC_Socket::WaitForClient() {
  while (InterlockedExchangeAdd(&m_listenerRunning, 0) != 0) {
    fd_set ready;
    FD_ZERO(&ready);
    for (int i = 0; i < m_listenerCount; ++i) {
      if (m_listeners[i] != INVALID_SOCKET) FD_SET(m_listeners[i], &ready);
    }
    timeval timeout{kSelectSeconds, 0};
    const int result = select(0, &ready, nullptr, nullptr, &timeout);
    if (result < 0) return INVALID_SOCKET;
    if (result == 0) {
      Sleep(kIdleSleepMs);
      continue;
    }
    for (int i = 0; i < m_listenerCount; ++i) {
      if (m_listeners[i] == INVALID_SOCKET || !FD_ISSET(m_listeners[i], &ready)) continue;
      FD_CLR(m_listeners[i], &ready);
      m_peerAddressLength = sizeof(m_peerAddress);
      const SOCKET accepted = accept(m_listeners[i], reinterpret_cast<sockaddr*>(m_peerAddress), &m_peerAddressLength);
      if (accepted == INVALID_SOCKET) return INVALID_SOCKET;
      if (AcceptsPeer()) return accepted;
      closesocket(accepted);  // not the peer this server waits for
      break;
    }
  }
  return INVALID_SOCKET;
}

bool KQC_Socket::HoldsListenersPastAccept() const {
  return m_server && m_connected != INVALID_SOCKET && m_listenerCount != 0;
}

BOOL KQC_Socket::HasWaitingClient() {
  EnterCriticalSection(&m_lock);
  fd_set ready;
  FD_ZERO(&ready);
  if (HoldsListenersPastAccept()) {
    for (int i = 0; i < m_listenerCount; ++i) {
      if (m_listeners[i] != INVALID_SOCKET) FD_SET(m_listeners[i], &ready);
    }
  }
  timeval now{0, 0};
  const BOOL waiting = ready.fd_count != 0 && select(0, &ready, nullptr, nullptr, &now) > 0;
  LeaveCriticalSection(&m_lock);
  return waiting;
}

HRESULT KQC_Socket::HandOverListeners(IKQ_Socket** successor, void* receiveBuffer) {
  if (successor == nullptr) return E_INVALIDARG;
  *successor = nullptr;
  IKQ_Socket* next = nullptr;
  HRESULT hr = Create(&next, nullptr, m_server, m_port, m_peerIpv4, receiveBuffer);
  if (FAILED(hr)) return hr;
  KQC_Socket* heir = static_cast<KQC_Socket*>(next);
  EnterCriticalSection(&m_lock);
  hr = HoldsListenersPastAccept() ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) {
    EnterCriticalSection(&heir->m_lock);
    for (int i = 0; i < m_listenerCount; ++i) {
      heir->m_listeners[i] = m_listeners[i];
      m_listeners[i] = INVALID_SOCKET;
    }
    heir->m_listenerCount = m_listenerCount;
    m_listenerCount = 0;
    LeaveCriticalSection(&heir->m_lock);
  }
  LeaveCriticalSection(&m_lock);
  if (FAILED(hr)) {
    next->Release();
    return hr;
  }
  *successor = next;
  return S_OK;
}

// A server given a peer address takes only a connection from that address.
bool KQC_Socket::AcceptsPeer() const {
  if (m_peerIpv4 == 0) return true;
  const sockaddr_in* peer = reinterpret_cast<const sockaddr_in*>(m_peerAddress);
  return m_peerAddressLength >= static_cast<int>(sizeof(sockaddr_in)) && peer->sin_family == AF_INET &&
         peer->sin_addr.s_addr == htonl(m_peerIpv4);
}

bool KQC_Socket::ListenOnPort() {
  GetAddrInfoWFunction getAddrInfo;
  GetNameInfoWFunction getNameInfo;
  FreeAddrInfoWFunction freeAddrInfo;
  if (!Resolver(getAddrInfo, getNameInfo, freeAddrInfo)) return false;
  WCHAR service[16];
  StringCchPrintfW(service, 16, u"%d", static_cast<int>(m_port));
  ADDRINFOW hints{};
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* results = nullptr;
  if (getAddrInfo(nullptr, service, &hints, &results) != 0) return false;
  const bool listening = OpenListeners(results);
  freeAddrInfo(results);
  return listening;
}

// A successor starts with the listening sockets it was handed.
void KQC_Socket::ListenerLoop() {
  EnterCriticalSection(&m_lock);
  const bool handedOver = m_listenerCount != 0;
  LeaveCriticalSection(&m_lock);
  if (!handedOver && !ListenOnPort()) return;

  const SOCKET accepted = WaitForClient();
  if (accepted == INVALID_SOCKET) return;
  TakeConnection(accepted);
  if (!NotifyConnected()) return;  // the socket's life ended in the callback
  if (m_startReceiver) StartReceiver();
}

void KQC_Socket::ReceiverLoop() {
  while (InterlockedExchangeAdd(&m_receiverRunning, 0) != 0) {
    bool alive = true;
    const int received = ReceiveBytes(m_receiveBuffer, m_receiveUnit, alive);
    if (!alive || received < m_receiveUnit) return;
    IKQ_SocketCallback* callback = Callback();
    if (callback == nullptr) continue;
    AddRef();
    const HRESULT hr = callback->OnData(this, m_receiveBuffer, received);
    if (Release() == 0 || FAILED(hr)) return;
  }
}
