#include "tdft_net_socket.h"

#include <climits>
#include <new>

#include <windows.h>

namespace {

// IKQ_Socket moves at most INT_MAX bytes per call.
int PieceOf(ULONG remaining) { return remaining > INT_MAX ? INT_MAX : static_cast<int>(remaining); }

}  // namespace

HRESULT CTdftNetSocket::Create(ITdftSocket** socket, IUnknown* outer, BYTE server, USHORT port, ULONG ipv4,
                               void* unitBuffer) {
  if (socket == nullptr) return E_INVALIDARG;
  *socket = nullptr;
  return KqCreateObject(new (std::nothrow) CTdftNetSocket(outer, server), IID_ITdftSocket,
                        reinterpret_cast<void**>(socket), [&](CTdftNetSocket* net) {
                          return KQC_Socket::Create(&net->m_socket, nullptr, server, port, ipv4, unitBuffer);
                        });
}

CTdftNetSocket::CTdftNetSocket(IUnknown* outer, BYTE server) : KQC_Unknown(outer), m_server(server) {
  InitializeCriticalSection(&m_stateLock);
}

CTdftNetSocket::~CTdftNetSocket() {
  Stop();
  DeleteCriticalSection(&m_stateLock);
}

HRESULT CTdftNetSocket::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv != nullptr && IsEqualGUID(riid, IID_ITdftSocket)) return GetInterface(static_cast<ITdftSocket*>(this), ppv);
  if (ppv != nullptr && IsEqualGUID(riid, IID_IKQ_SocketCallback)) {
    return GetInterface(static_cast<IKQ_SocketCallback*>(this), ppv);
  }
  if (ppv != nullptr && m_server && IsEqualGUID(riid, IID_ITdftListeningSocket)) {
    return GetInterface(static_cast<ITdftListeningSocket*>(this), ppv);
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

ULONG CTdftNetSocket::GetSpeed() { return kSpeedMbps; }

HRESULT CTdftNetSocket::Start(ITdftSocketCallback* callback, BYTE startReader) {
  EnterCriticalSection(&m_stateLock);
  m_callback = callback;
  HRESULT hr;
  if (callback == nullptr) {
    hr = E_INVALIDARG;
  } else if (m_socket == nullptr) {
    hr = E_FAIL;
  } else {
    hr = m_socket->Start(static_cast<IKQ_SocketCallback*>(this), startReader);
  }
  LeaveCriticalSection(&m_stateLock);
  return hr;
}

// The socket is stopped outside the lock: its stop waits for its receiver, which may be waiting
// for the lock to read the callback. It is stopped, not only released: a notification under way
// holds a reference of its own, and the release alone would leave the connection open and the
// receiver calling into this object after it is gone.
HRESULT CTdftNetSocket::Stop() {
  EnterCriticalSection(&m_stateLock);
  m_callback = nullptr;
  IKQ_Socket* socket = m_socket;
  m_socket = nullptr;
  LeaveCriticalSection(&m_stateLock);
  if (socket != nullptr) {
    socket->Stop();
    socket->Release();
  }
  return S_OK;
}

HRESULT CTdftNetSocket::IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) {
  IKQ_Socket* socket = SocketReference();
  if (socket == nullptr) return E_FAIL;
  const HRESULT hr = socket->IoControl(code, in, inSize, out, outSize);
  socket->Release();
  return hr;
}

ULONG CTdftNetSocket::Write(const void* data, ULONG length) {
  if (data == nullptr || length == 0) return 0;
  IKQ_Socket* socket = SocketReference();
  if (socket == nullptr) return 0;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  ULONG sent = 0;
  while (sent < length && InterlockedExchangeAdd(&m_broken, 0) == 0) {
    const int piece = PieceOf(length - sent);
    if (socket->Send(bytes + sent, piece) != piece) break;
    sent += static_cast<ULONG>(piece);
  }
  socket->Release();
  if (sent == length) return sent;
  RaiseBroken();
  return 0;
}

ULONG CTdftNetSocket::Read(void* buffer, ULONG length) {
  if (buffer == nullptr || length == 0) return 0;
  IKQ_Socket* socket = SocketReference();
  if (socket == nullptr) return 0;
  BYTE* bytes = static_cast<BYTE*>(buffer);
  ULONG received = 0;
  while (received < length && InterlockedExchangeAdd(&m_broken, 0) == 0) {
    const int piece = PieceOf(length - received);
    const int got = socket->Receive(bytes + received, piece);
    if (got > 0) received += static_cast<ULONG>(got);
    if (got != piece) break;
  }
  socket->Release();
  return received;
}

IKQ_Socket* CTdftNetSocket::SocketReference() {
  EnterCriticalSection(&m_stateLock);
  IKQ_Socket* socket = m_socket;
  if (socket != nullptr) socket->AddRef();
  LeaveCriticalSection(&m_stateLock);
  return socket;
}

ITdftSocketCallback* CTdftNetSocket::Callback() {
  EnterCriticalSection(&m_stateLock);
  ITdftSocketCallback* callback = IsBeingDestroyed() ? nullptr : m_callback;
  LeaveCriticalSection(&m_stateLock);
  return callback;
}

bool CTdftNetSocket::MarkBroken() { return InterlockedExchange(&m_broken, 1) == 0; }

void CTdftNetSocket::RaiseBroken() {
  if (!MarkBroken()) return;
  ITdftSocketCallback* callback = Callback();
  if (callback == nullptr) return;
  AddRef();
  callback->OnBroken(this);
  Release();
}

HRESULT CTdftNetSocket::OnConnected(IKQ_Socket*, const WCHAR* peerText) {
  ITdftSocketCallback* callback = Callback();
  if (callback == nullptr) return S_OK;
  AddRef();
  const HRESULT hr = callback->OnConnected(this, peerText);
  Release();
  return hr;
}

HRESULT CTdftNetSocket::OnClosed(IKQ_Socket*) {
  RaiseBroken();
  return S_OK;
}

HRESULT CTdftNetSocket::OnData(IKQ_Socket*, const void* data, int length) {
  ITdftSocketCallback* callback = Callback();
  if (callback == nullptr || length <= 0) return S_OK;
  AddRef();
  const HRESULT hr = callback->OnData(this, const_cast<void*>(data), static_cast<ULONG>(length));
  Release();
  return hr;
}

HRESULT CTdftNetSocket::OnError(IKQ_Socket*, int wsaError) {
  if (!MarkBroken()) return S_OK;
  ITdftSocketCallback* callback = Callback();
  if (callback == nullptr) return S_OK;
  AddRef();
  callback->OnError(this, static_cast<ULONG>(wsaError));
  Release();
  return S_OK;
}

BOOL CTdftNetSocket::HasWaitingConnection() {
  IKQ_Socket* socket = SocketReference();
  if (socket == nullptr) return FALSE;
  const BOOL waiting = socket->HasWaitingClient();
  socket->Release();
  return waiting;
}

HRESULT CTdftNetSocket::CreateSuccessor(ITdftSocket** successor, void* unitBuffer) {
  if (successor == nullptr) return E_INVALIDARG;
  *successor = nullptr;
  IKQ_Socket* socket = SocketReference();
  if (socket == nullptr) return E_FAIL;
  const HRESULT hr = KqCreateObject(new (std::nothrow) CTdftNetSocket(nullptr, m_server), IID_ITdftSocket,
                                    reinterpret_cast<void**>(successor), [&](CTdftNetSocket* next) {
                                      return socket->HandOverListeners(&next->m_socket, unitBuffer);
                                    });
  socket->Release();
  return hr;
}
