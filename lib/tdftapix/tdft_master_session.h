// A master session: one request sent to the peer on a channel of the master connection, the
// responses that come back on that channel, and the events by which the outcome reaches the
// client. This class is also the session of the plain requests (query info, make folder,
// delete, move, copy on the peer), which take exactly one response.
//
// The client starts the session with Invoke and learns of data and of the end through
// TDFT_EVENT_SESSION_DATA and TDFT_EVENT_SESSION_DONE. Every invoked session tells the peer once,
// with a header-only cancel packet, that the exchange is over: at its end, on either Cancel, or
// when it goes, whichever comes first; the peer frees its job on it.
//
// Locks: the event lock may be held while the cancel lock is taken (both Cancel operations);
// RaiseEvent takes the channel lock and the cancel lock before the event lock, never inside it.
// Whether an event is delivered is decided under the event lock; the client's callback runs after
// that lock is left (responses are still delivered under the connection lock), with a reference
// held for the call, so a client may call the session or let go of it there.
//
// The link's end (End on the connection's view) detaches the session: a running one ends at once
// with RpCode 132 and its end event, then the connection, the transmitter and the callback are
// forgotten. A client that keeps the session past its link gets errors and reaches none of them.
#pragma once

#include "tdft_session_factory.h"

class CTdftMasterSession : public KQC_Unknown, public ITdftSession {
 public:
  // The factory of TDFT_OP_QUERY_INFO, _MAKE_FOLDER, _DELETE, _MOVE and _COPY: E_INVALIDARG for a
  // null result, E_OUTOFMEMORY, or Init's code.
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The channel goes back and the peer is told before any part of the object is destroyed, so a
  // response routed under the connection lock never reaches a session that is going.
  void FinalRelease() override;

  void* STDMETHODCALLTYPE GetContext() override;
  void STDMETHODCALLTYPE SetContext(void* context) override;
  const void* STDMETHODCALLTYPE GetRequestData() override;
  const void* STDMETHODCALLTYPE GetResponseData() override;
  BYTE STDMETHODCALLTYPE GetOperationCode() override;
  // 128 until a response arrived.
  BYTE STDMETHODCALLTYPE GetRpCode() override;
  // Sends the request: E_OUTOFMEMORY without a request packet or transmitter, E_UNEXPECTED once
  // the request went out or the session has ended, otherwise the transmitter's result.
  HRESULT STDMETHODCALLTYPE Invoke() override;
  // E_FAIL when not invoked, E_UNEXPECTED when cancelled already, S_FALSE when the end had been
  // delivered already, otherwise S_OK. No event decided after it follows.
  HRESULT STDMETHODCALLTYPE Cancel() override;

  // What the connection sees (ITdftSessionContext, also answered as ITdftReceiver): the channel
  // slot holds this interface.
  ITdftSessionContext* ChannelContext() { return &m_channelView; }
  // S_OK when the opcode (low five bits) and the channel are the request's; E_FAIL otherwise.
  virtual HRESULT CheckHeader(const TDFT_PACKET_HEADER* header);
  // One response, its payload in up to two pieces; on the link's dispatcher thread under the
  // connection lock. Returns 0 or an RpCode, which the connection ignores.
  virtual HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                          ULONG size2);
  BYTE GetChannel() const { return m_channel; }
  // The connection's cancel: sends the cancel packet only (the session is not marked cancelled).
  void CancelChannel();
  // The link is going (the master connection lets go of its channels): a session that was
  // invoked and has not ended ends now, with RpCode 132; then it forgets the connection, the
  // transmitter and the callback. Invoke answers E_OUTOFMEMORY from then on.
  virtual void Detach();

 protected:
  CTdftMasterSession();
  ~CTdftMasterSession() override;

  // The creation steps of every session class: `init` runs on the new object; on success
  // *session holds the one reference, on failure the object is gone.
  template <typename Session, typename InitStep>
  static HRESULT CreateSession(ITdftSession** session, Session* created, InitStep init) {
    if (session == nullptr) {
      delete static_cast<KQC_Unknown*>(created);
      return E_INVALIDARG;
    }
    return KqCreateObject(created, IID_ITdftSession, reinterpret_cast<void**>(session), init);
  }

  // E_INVALIDARG for a missing connection or header, or a header announcing a payload that is not
  // given; the query's code when the connection lacks the transmitter or the response callback;
  // E_OUTOFMEMORY. Uninit has run on a failure.
  virtual HRESULT Init(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header, const void* payload,
                       ULONG size);
  virtual void Uninit();
  virtual void SendCancel();
  virtual void Notify(ULONG event);
  virtual void RaiseEvent(ULONG event);
  virtual void Complete();
  virtual void ReleaseChannel();

  // The payload pieces of a response add up to its header's length.
  static bool PiecesMatch(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                          ULONG size2);
  // Keeps a block of at least `bytes` (the old one when it is large enough); false when none can
  // be had. Caller holds the data lock or is the dispatcher of a session whose getters it guards.
  bool EnsureResponseBlock(ULONGLONG bytes);
  // A fresh 32-byte block holding `header` with payload length 0 (an error's response).
  void StoreHeaderOnly(const TDFT_PACKET_HEADER* header);
  // The header and both payload pieces into the response block, which holds them.
  void CopyResponse(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2, ULONG size2);
  void SetRpCode(BYTE rpCode);
  // The RpCode field and the stored response's RpCode.
  void RecordRpCode(BYTE rpCode);
  // Invoked, and neither ended nor cancelled.
  bool IsRunning() const;
  void SetExpectedParameter(LONG parameter) { m_expectedParameter = parameter; }
  LONG ExpectedParameter() const { return m_expectedParameter; }
  bool IsInitialised() const;
  TDFT_PACKET_HEADER* ResponseHeader() const { return reinterpret_cast<TDFT_PACKET_HEADER*>(m_response); }
  BYTE* ResponseBlock() const { return m_response; }
  ULONGLONG ResponseCapacity() const { return m_responseCapacity; }
  void FreeResponse();
  // The response block, handed over to the caller (who frees it with delete[]); the session has
  // none afterwards. Caller holds the data lock.
  BYTE* TakeResponseBlock();

  CRITICAL_SECTION m_dataLock;
  CRITICAL_SECTION m_eventLock;
  CRITICAL_SECTION m_cancelLock;
  CRITICAL_SECTION m_channelLock;
  ITdftTransmitter* m_transmitter = nullptr;
  ITdftResponseCallback* m_callback = nullptr;

 private:
  // The connection's view of the session, with its own Cancel slot (ITdftSession::Cancel is the
  // client's). Its IUnknown slots are the session's.
  class ChannelView final : public ITdftSessionContext {
   public:
    explicit ChannelView(CTdftMasterSession* owner) : m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* header) override;
    HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                      const void* data2, ULONG size2) override;
    BYTE STDMETHODCALLTYPE GetChannel() override;
    // The connection's end: the session is detached from it and from the link.
    HRESULT STDMETHODCALLTYPE End() override;
    HRESULT STDMETHODCALLTYPE Cancel() override;

   private:
    CTdftMasterSession* m_owner;
  };

  void ForgetLink();

  ChannelView m_channelView{this};
  ITdftConnectionContext* m_connection = nullptr;
  void* m_context = nullptr;
  BYTE* m_request = nullptr;
  BYTE* m_response = nullptr;
  ULONG m_requestSize = 0;
  ULONGLONG m_responseCapacity = 0;
  LONG m_expectedParameter = -1;
  volatile LONG m_initialised = 0;
  volatile LONG m_invoked = 0;
  volatile LONG m_doneRaised = 0;
  volatile LONG m_errorReceived = 0;
  volatile LONG m_cancelSent = 0;
  volatile LONG m_cancelled = 0;
  volatile LONG m_channelReleased = 0;
  BYTE m_channel = 0;
  BYTE m_operationCode = 0;
  BYTE m_rpCode = 128;
};
