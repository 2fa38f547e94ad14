// The TCP transport: a KQC_Socket whose notifications reach the link as transport events.
//
// A write sends every byte or fails; a failed write, a closed connection or a socket error marks
// the transport broken: the link hears OnBroken once (OnError for a socket error), and every
// later write and read moves nothing.
#pragma once

#include "framework/kq_socket.h"
#include "lib/filetransfer/tdft_socket.h"

class CTdftNetSocket : public KQC_Unknown, public ITdftSocket, public IKQ_SocketCallback {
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
  [[maybe_unused]] BYTE m_server;  // the role the socket was made with
  volatile LONG m_broken = 0;
};
