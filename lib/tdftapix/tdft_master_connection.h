// The master connection: the side of the link that asks the peer to do things. Each create
// operation takes a channel, prepares the request header, builds the request payload and has the
// opcode's session class (registered, tdft_session_factory.h) make the session the client then
// invokes; responses are routed to the session on their channel.
//
// Channel slots refer to their sessions without references, by the rule written down in
// tdft_connection.h. Channel numbers from packets are checked against the table before use.
#pragma once

#include "tdft_connection.h"
#include "tdft_session_factory.h"

class CTdftMasterConnection : public CTdftConnection, public ITdftMasterConnection {
 public:
  // E_INVALIDARG for a null out pointer or link; E_OUTOFMEMORY.
  static HRESULT Create(ITdftConnection** connection, IUnknown* outer, ITdftResponseCallback* link,
                        BYTE connectionIndex);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* header) override;
  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) override;

  ULONG STDMETHODCALLTYPE GetConnectionType() override;
  HRESULT STDMETHODCALLTYPE Reserved4() override;
  HRESULT STDMETHODCALLTYPE CreateQueryInfoSession(ITdftSession** session, ULONGLONG selector) override;
  HRESULT STDMETHODCALLTYPE CreateEnumSession(ITdftSession** session, const WCHAR* folder) override;
  HRESULT STDMETHODCALLTYPE Reserved7() override;
  HRESULT STDMETHODCALLTYPE Reserved8() override;
  HRESULT STDMETHODCALLTYPE CreateMakeFolderSession(ITdftSession** session, const WCHAR* path,
                                                    const TDFT_FILE_INFO* info) override;
  HRESULT STDMETHODCALLTYPE CreateDeleteSession(ITdftSession** session, const WCHAR* path, ULONG flags) override;
  HRESULT STDMETHODCALLTYPE CreateMoveSession(ITdftSession** session, const WCHAR* source,
                                              const WCHAR* target) override;
  HRESULT STDMETHODCALLTYPE CreateCopySession(ITdftSession** session, const WCHAR* source, const WCHAR* target,
                                              ULONG option) override;
  HRESULT STDMETHODCALLTYPE CreateCopyFromSession(ITdftSession** session, const WCHAR* remotePath,
                                                  const WCHAR* localPath, ULONG flags) override;
  HRESULT STDMETHODCALLTYPE CreateCopyToSession(ITdftSession** session, const WCHAR* localPath,
                                                const WCHAR* remotePath, ULONG option) override;
  HRESULT STDMETHODCALLTYPE CreateNotificationSession(ITdftSession** session, const WCHAR* folder) override;
  HRESULT STDMETHODCALLTYPE CreateMiscellaneaSession(ITdftSession** session, ULONGLONG parameter) override;

  // The link is going: every session on a channel is detached (a running one ends with RpCode
  // 132, tdft_master_session.h) and the connection forgets the link, so that sessions and the
  // connection a client still holds reach nothing of it; creating a session then fails with E_FAIL.
  // A session whose last reference is going on another thread is waited for until it has left its
  // slot, its last use of the connection and of the link.
  void ReleaseAllChannels() override;

 protected:
  void HandBackSessionChannel(BYTE channel, ITdftSessionContext* session) override;

 private:
  explicit CTdftMasterConnection(IUnknown* outer);
  ~CTdftMasterConnection() override;

  // Under the connection lock: takes the live sessions out of their slots (each with a reference
  // of the caller's); the slots of sessions being destroyed stay, for those sessions to clear.
  void TakeLiveSessions(ITdftSessionContext* live[TDFT_CHANNEL_COUNT]);
  // Under the connection lock, which it leaves while it waits: no slot holds a session any more.
  void WaitForGoingSessions();

  // A session for `opcode` with the built payload (or, for the copy opcodes, `copy`).
  HRESULT CreateSession(ITdftSession** session, BYTE opcode, const void* payload, ULONG size,
                        const TdftCopyArguments* copy);
  // Under the connection lock; E_FAIL without a transmitter, E_OUTOFMEMORY without a free channel.
  HRESULT AllocateSessionChannel(BYTE* channel);
  // Bit 0 of the peer's capability flags, asked once through the control connection.
  BYTE PeerFinalResponse();

  ITdftSessionContext* m_sessions[TDFT_CHANNEL_COUNT] = {};
  // Manual reset; set under the connection lock when a slot empties while a thread waits for the
  // going sessions (a set without a waiter would cost every session's end a system call).
  HANDLE m_slotCleared = nullptr;
  ULONG m_slotWaiters = 0;  // under the connection lock
  BYTE m_peerFlags = 0;
  BYTE m_peerFlagsAsked = 0;
};
