// The TCP transport: a KQC_Socket whose notifications reach the link as transport events.
//
// A write sends every byte or fails; a failed write, a closed connection or a socket error marks
// the transport broken: the link hears OnBroken once (OnError for a socket error), and every
// later write and read moves nothing.
//
// A server also offers ITdftListeningSocket: a link that gives up on the connection its listener
// accepted goes on with a successor transport on the same listening sockets, so a connection that
// waits there meanwhile is the next one accepted.
#pragma once

#include "kq_socket.h"
#include "tdft_socket.h"

KQ_DEFINE_IID(IID_ITdftListeningSocket, kTdftFamily, 0x1007);

struct ITdftListeningSocket : public IUnknown {
  // TRUE when the listener accepted its connection and another connection waits.
  virtual BOOL STDMETHODCALLTYPE HasWaitingConnection() = 0;
  // A new transport, not started, that takes over the listening sockets and accepts the next
  // connection; this one keeps only the connection it accepted. E_INVALIDARG for a null out
  // pointer; E_FAIL before the connection was accepted or once stopped; E_OUTOFMEMORY.
  virtual HRESULT STDMETHODCALLTYPE CreateSuccessor(ITdftSocket** successor, void* unitBuffer) = 0;

 protected:
  ~ITdftListeningSocket() = default;
};

class CTdftNetSocket : public KQC_Unknown, public ITdftSocket, public IKQ_SocketCallback, public ITdftListeningSocket {
 public:
  static constexpr ULONG kSpeedMbps = 1000;

  // A client (server 0) for ipv4:port, or a server on port that takes only ipv4 (any peer for 0).
  // E_INVALIDARG for a null out pointer, E_OUTOFMEMORY, or the socket's creation error.
  static HRESULT Create(ITdftSocket** socket, IUnknown* outer, BYTE server, USHORT port, ULONG ipv4,
                        void* unitBuffer);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ULONG STDMETHODCALLTYPE GetSpeed() override;
  HRESULT STDMETHODCALLTYPE Start(ITdftSocketCallback* callback, BYTE startReader) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) override;
  ULONG STDMETHODCALLTYPE Write(const void* data, ULONG length) override;
  ULONG STDMETHODCALLTYPE Read(void* buffer, ULONG length) override;

  HRESULT STDMETHODCALLTYPE OnConnected(IKQ_Socket* socket, const WCHAR* peerText) override;
  HRESULT STDMETHODCALLTYPE OnClosed(IKQ_Socket* socket) override;
  HRESULT STDMETHODCALLTYPE OnData(IKQ_Socket* socket, const void* data, int length) override;
  HRESULT STDMETHODCALLTYPE OnError(IKQ_Socket* socket, int wsaError) override;

  BOOL STDMETHODCALLTYPE HasWaitingConnection() override;
  HRESULT STDMETHODCALLTYPE CreateSuccessor(ITdftSocket** successor, void* unitBuffer) override;

 private:
  CTdftNetSocket(IUnknown* outer, BYTE server);
  ~CTdftNetSocket() override;

  IKQ_Socket* SocketReference();
  ITdftSocketCallback* Callback();
  // True for the first break only.
  bool MarkBroken();
  void RaiseBroken();

  CRITICAL_SECTION m_stateLock;
  IKQ_Socket* m_socket = nullptr;
  ITdftSocketCallback* m_callback = nullptr;
  BYTE m_server;  // the role the socket was made with
  volatile LONG m_broken = 0;
};
