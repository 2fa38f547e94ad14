// The file-transfer link: one connection to one peer over one transport (the link device's data
// channel or TCP), with the packet scheduler, the control connection and the events it raises to
// its client by posted message or callback.
//
// Event delivery hands the client one reference with the object; when a message cannot be posted
// that reference is released again. No event is raised once the link is closing or while it is
// being destroyed. Transport loss reaches the client once as TDFT_EVENT_LINK_DOWN.
// Link ids are distinct within a process even for links created within the same millisecond.
//
// A TCP listener gives the connection it accepted the link information wait of the peer limits
// (tdft_peer_limits.h) to send a valid link information. Past that wait, as soon as another
// connection waits, the accepted one is closed and everything its peer started here goes with it
// (its jobs, what it told the control connection); a successor transport on the same listening
// sockets accepts the waiting connection. The client hears nothing of a connection that never
// came up this way.
#pragma once

#include "tdft_api.h"
#include "tdft_connection.h"
#include "tdft_packet_scheduler.h"
#include "tdft_physical_connection.h"

class CTdftLink : public KQC_Unknown,
                  public ITdftLink,
                  public ITdftTransmitter,
                  public ITdftReceiver,
                  public ITdftResponseCallback,
                  public ITdftLinkInfo,
                  public ITdftSocketCallback {
 public:
  static HRESULT Create(ITdftLink** link, IUnknown* outer, const TDFT_LINK_PARAMS* params);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE Start() override;
  const WCHAR* STDMETHODCALLTYPE GetPeerName() override;
  HRESULT STDMETHODCALLTYPE GetConnection(ITdftConnection** connection, ULONG kind) override;
  HRESULT STDMETHODCALLTYPE Shutdown(ULONG flags) override;

  HRESULT STDMETHODCALLTYPE Lock() override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE SendPacket(TDFT_PACKET_HEADER* header, const void* payload, ULONG lock) override;
  HRESULT STDMETHODCALLTYPE SendRaw(TDFT_PACKET_HEADER* packet, ULONG lock) override;

  HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* header) override;
  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) override;

  HRESULT STDMETHODCALLTYPE Notify(ULONG event, IUnknown* object) override;

  HRESULT STDMETHODCALLTYPE GetLocalSpeed(ULONG* transport, ULONG* mbps) override;
  HRESULT STDMETHODCALLTYPE GetPeerSpeed(ULONG* transport, ULONG* mbps) override;

  HRESULT STDMETHODCALLTYPE OnConnected(ITdftSocket* socket, const WCHAR* peerText) override;
  HRESULT STDMETHODCALLTYPE OnBroken(ITdftSocket* socket) override;
  HRESULT STDMETHODCALLTYPE OnData(ITdftSocket* socket, void* unit, ULONG size) override;
  HRESULT STDMETHODCALLTYPE OnError(ITdftSocket* socket, ULONG code) override;

  // A process-wide unique link id: the time in ms in the low half, the process id in the high.
  static ULONGLONG NewLinkId();

 private:
  explicit CTdftLink(IUnknown* outer);
  ~CTdftLink() override;

  HRESULT Initialize(const TDFT_LINK_PARAMS* params);
  HRESULT CopyParameters(const TDFT_LINK_PARAMS* params);
  HRESULT AllocateBuffers();
  HRESULT CreateConnections();
  using ConnectionFactory = HRESULT (*)(ITdftConnection** connection, IUnknown* outer, ITdftResponseCallback* link,
                                        BYTE connectionIndex);
  // Creates the connection of `kind` at its index.
  HRESULT AddConnection(ConnectionFactory factory, ULONG kind);
  void Uninitialize();

  HRESULT StartLinkThread();
  void StopLinkThread();
  static DWORD WINAPI LinkThread(LPVOID parameter);
  void LinkLoop();
  void RaiseBroken();
  bool EndBrokenTransport();
  // A reference for the link thread's work on the link; false when the link is being destroyed
  // (its destructor waits for this thread then).
  bool HoldForLinkThread();

  // The link thread's wait: until the accepted connection's link information wait is over, then
  // polls for a waiting connection; INFINITE when no accepted connection awaits it.
  DWORD AdmissionWaitMs();
  bool IsOverdue();
  // Gives an overdue connection's place to a waiting one; false when the link is gone or being
  // destroyed (as EndBrokenTransport).
  bool GiveWayWhenOverdue();
  // A successor on the listening sockets when another connection waits, else null.
  ITdftSocket* WaitingSuccessor();
  void ReplaceConnection(ITdftSocket* successor);
  void ForgetDroppedPeer();
  void RestoreValidUnlessClosing();
  void InstallTransport(ITdftSocket* successor);
  // False for the link-up of a connection being replaced, which is not raised.
  bool AdmitsLinkUp();

  // Under the state lock.
  HRESULT OpenTransport();
  // Takes the state lock itself. True when there was a transport to close. `handOnQueued`: the
  // packets that arrived before the close still reach the connections.
  bool CloseTransport(bool handOnQueued);
  ITdftSocket* TransportReference();
  BYTE IndexOfKind(ULONG kind) const;
  void Deliver(ULONG event, IUnknown* object);

  CRITICAL_SECTION m_transmitterLock;
  CRITICAL_SECTION m_stateLock;
  CRITICAL_SECTION m_threadLock;
  ULONGLONG m_linkId;
  ULONGLONG m_peerLinkId = 0;
  ULONG m_notifyMode = 0;
  ULONGLONG m_notifyTarget = 0;
  ULONGLONG m_notifyValue = 0;
  ITdftReceiver* m_connections[TDFT_CONNECTION_COUNT] = {};
  ITdftPhysicalConnection* m_control = nullptr;  // m_connections[0], not referenced again
  ITdftPacketScheduler* m_scheduler = nullptr;
  BYTE* m_receiveBuffer = nullptr;
  ULONG m_receiveSize = 0;
  BYTE* m_sendBuffer = nullptr;
  ITdftSocket* m_transport = nullptr;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_brokenEvent = nullptr;
  HANDLE m_acceptedEvent = nullptr;  // a listener accepted a connection
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  WCHAR m_devicePath[TDFT_PATH_CHARS] = {};
  ULONG m_transportType = 0;
  ULONG m_localSpeed = 100;
  ULONG m_peerSpeed = 100;
  ULONG m_peerAddress = 0;
  USHORT m_peerPort = 0;
  BYTE m_role = 0;
  volatile BYTE m_valid = 0;
  volatile LONG m_threadRunning = 0;
  BYTE m_started = 0;
  volatile BYTE m_linkUp = 0;
  volatile BYTE m_closing = 0;
  DWORD m_linkInfoWaitMs;
  volatile LONG m_admission = 0;        // what the accepted connection of a listener is at (tdft_link.cpp)
  volatile ULONGLONG m_acceptedAt = 0;  // platform ms of that connection's accept
};
