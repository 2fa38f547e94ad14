// A TCP stream socket with its own listener and receiver threads.
//
// A client connects inside Start on the calling thread. A server listens on every wildcard address
// of its port and accepts exactly one connection; when it was given a peer address other than 0 it
// accepts only a connection from that address and closes any other at once. A server that gives up
// on the connection it accepted hands its listening sockets, and the connections waiting on them,
// to a successor that accepts the next one (HandOverListeners). The receiver thread
// reads whole receive units (1024 bytes) into the receive buffer and hands each to OnData; a unit
// cut short by the end of the connection is not delivered. The end of a connection (OnClosed or
// OnError) is reported once.
//
// Callbacks run on the thread that connects (client OnConnected), on the listener thread (server
// OnConnected) and on the receiver thread (OnData, OnClosed, OnError); each call holds a reference
// to the socket. Stop waits for both threads, except the calling thread itself: a socket whose last
// reference goes on its own listener or receiver thread stops without waiting for that thread.
// Either way every socket it holds is closed, so the next listener on the port can bind.
//
// The functions of "ws2_32.dll" that resolve names are looked up at run time; when one is missing,
// connecting and listening fail with E_FAIL.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include "kq_guid.h"
#include "kq_unknown.h"

KQ_DEFINE_IID(IID_IKQ_Socket, kKqFrameworkFamily, 0x000A);
KQ_DEFINE_IID(IID_IKQ_SocketCallback, kKqFrameworkFamily, 0x000B);

struct IKQ_Socket;

struct IKQ_SocketCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnConnected(IKQ_Socket* socket, const WCHAR* peerText) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnClosed(IKQ_Socket* socket) = 0;
  // A negative result stops the receiver.
  virtual HRESULT STDMETHODCALLTYPE OnData(IKQ_Socket* socket, const void* data, int length) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnError(IKQ_Socket* socket, int wsaError) = 0;

 protected:
  ~IKQ_SocketCallback() = default;
};

struct IKQ_Socket : public IUnknown {
  // Client: connects now and returns the result. Server: starts listening (E_FAIL when it already
  // listens). The callback is not reference-counted; it must outlive Stop.
  virtual HRESULT STDMETHODCALLTYPE Start(IKQ_SocketCallback* callback, BYTE startReceiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Copies the peer's numeric address; 0 for a null buffer or no room.
  virtual int STDMETHODCALLTYPE GetPeerText(WCHAR* buffer, int chars) = 0;
  virtual HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) = 0;
  // Sends every byte: the length, or SOCKET_ERROR when the connection failed first. 0 for null
  // data or a length of 0 or less.
  virtual int STDMETHODCALLTYPE Send(const void* data, int length) = 0;
  // Reads until `length` bytes arrived; a closed connection (OnClosed) or an error (OnError) ends
  // it early. Returns the bytes read.
  virtual int STDMETHODCALLTYPE Receive(void* buffer, int length) = 0;
  // Server that accepted its connection: TRUE when another connection waits to be accepted.
  virtual BOOL STDMETHODCALLTYPE HasWaitingClient() = 0;
  // Server that accepted its connection: a new server for the same port and peer address, not yet
  // started, that takes over the listening sockets with the connections waiting on them; this one
  // keeps only its connection. E_INVALIDARG for a null out pointer; E_FAIL for a client, or before
  // the connection was accepted or after Stop.
  virtual HRESULT STDMETHODCALLTYPE HandOverListeners(IKQ_Socket** successor, void* receiveBuffer) = 0;

 protected:
  ~IKQ_Socket() = default;
};

class KQC_Socket : public KQC_Unknown, public IKQ_Socket {
 public:
  static constexpr int kReceiveUnit = 1024;

  // A client (server 0) connects to ipv4:port, a server listens on port and, with ipv4 not 0,
  // takes only that peer. ipv4 has the first octet in the most significant byte. The receive
  // buffer holds one receive unit and belongs to the caller.
  static HRESULT Create(IKQ_Socket** socket, IUnknown* outer, BYTE server, USHORT port, ULONG ipv4,
                        void* receiveBuffer);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE Start(IKQ_SocketCallback* callback, BYTE startReceiver) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  int STDMETHODCALLTYPE GetPeerText(WCHAR* buffer, int chars) override;
  HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) override;
  int STDMETHODCALLTYPE Send(const void* data, int length) override;
  int STDMETHODCALLTYPE Receive(void* buffer, int length) override;
  BOOL STDMETHODCALLTYPE HasWaitingClient() override;
  HRESULT STDMETHODCALLTYPE HandOverListeners(IKQ_Socket** successor, void* receiveBuffer) override;

 private:
  static constexpr int kMaxListeners = 64;
  static constexpr int kPeerTextChars = 128;

  KQC_Socket(IUnknown* outer, BYTE server, USHORT port, ULONG ipv4, void* receiveBuffer);
  ~KQC_Socket() override;

  HRESULT Connect();
  // Resolves the port's wildcard addresses and listens on them; false when none listens.
  bool ListenOnPort();
  bool OpenListeners(ADDRINFOW* results);
  // Under the lock: a server whose listener accepted its connection and still holds its listening
  // sockets (the listener thread no longer uses them).
  bool HoldsListenersPastAccept() const;
  SOCKET WaitForClient();
  bool AcceptsPeer() const;
  void TakeConnection(SOCKET connected);
  void BuildPeerText();
  bool StartReceiver();
  void ListenerLoop();
  void ReceiverLoop();
  void JoinThread(HANDLE& thread, DWORD& threadId);
  // Receive; `alive` turns false when the object's life ended in the OnClosed or OnError call.
  int ReceiveBytes(void* buffer, int length, bool& alive);
  IKQ_SocketCallback* Callback();
  // Each returns false when its Release was the last one: the caller must then not touch the
  // object again.
  bool NotifyConnected();
  bool NotifyClosed();
  bool NotifyError(int wsaError);
  static DWORD WINAPI ListenerThread(LPVOID parameter);
  static DWORD WINAPI ReceiverThread(LPVOID parameter);

  CRITICAL_SECTION m_lock;
  SOCKET m_listeners[kMaxListeners];
  SOCKET m_connected = INVALID_SOCKET;
  BYTE m_peerAddress[128] = {};
  void* m_receiveBuffer;
  int m_receiveUnit = kReceiveUnit;
  int m_peerAddressLength = 0;
  int m_listenerCount = 0;
  HANDLE m_listenerThread = nullptr;
  HANDLE m_receiverThread = nullptr;
  DWORD m_listenerThreadId = 0;
  DWORD m_receiverThreadId = 0;
  IKQ_SocketCallback* m_callback = nullptr;
  ULONG m_peerIpv4;
  USHORT m_port;
  WCHAR m_peerText[kPeerTextChars] = {};
  BYTE m_server;
  BYTE m_startReceiver = 0;
  volatile LONG m_listenerRunning = 0;
  volatile LONG m_receiverRunning = 0;
  volatile LONG m_endReported = 0;  // OnClosed or OnError was raised for this connection
};
