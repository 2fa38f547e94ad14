#include "tdft_master_connection.h"

#include <new>

#include "tdft_physical_connection.h"
#include "tdft_request_payload.h"

HRESULT CTdftMasterConnection::Create(ITdftConnection** connection, IUnknown* outer, ITdftResponseCallback* link,
                                      BYTE connectionIndex) {
  if (connection == nullptr) return E_INVALIDARG;
  return KqCreateObject(new (std::nothrow) CTdftMasterConnection(outer), IID_ITdftConnection,
                        reinterpret_cast<void**>(connection), [&](CTdftMasterConnection* master) {
                          return master->InitializeChannels(link, connectionIndex, 0, TDFT_CHANNEL_COUNT - 1);
                        });
}

CTdftMasterConnection::CTdftMasterConnection(IUnknown* outer)
    : CTdftConnection(outer, TDFT_CONNECTION_MASTER), m_slotCleared(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CTdftMasterConnection::~CTdftMasterConnection() {
  if (m_slotCleared != nullptr) CloseHandle(m_slotCleared);
}

HRESULT CTdftMasterConnection::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftMasterConnection) || IsEqualGUID(riid, IID_ITdftConnection)) {
    return GetInterface(static_cast<ITdftMasterConnection*>(this), ppv);
  }
  return CTdftConnection::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftMasterConnection::CheckHeader(const TDFT_PACKET_HEADER* header) {
  return header == nullptr ? E_INVALIDARG : S_OK;
}

HRESULT CTdftMasterConnection::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                       const void* data2, ULONG size2) {
  if (header == nullptr || header->Magic != TDFT_PACKET_MAGIC || header->ConnectionIndex != ConnectionIndex() ||
      (header->OperationCode & TDFT_OP_RESPONSE) == 0 || header->Channel >= TDFT_CHANNEL_COUNT) {
    return S_OK;
  }
  EnterCriticalSection(&m_connectionLock);
  ITdftSessionContext* session = m_sessions[header->Channel];
  // A count that was at zero: the session is being destroyed and is not ours to use or release.
  if (session != nullptr && session->AddRef() <= 1) session = nullptr;
  if (session != nullptr && SUCCEEDED(session->CheckHeader(header))) {
    session->Receive(header, data1, size1, data2, size2);
  }
  LeaveCriticalSection(&m_connectionLock);
  if (session != nullptr) session->Release();
  return S_OK;
}

ULONG CTdftMasterConnection::GetConnectionType() { return TDFT_CONNECTION_MASTER; }

HRESULT CTdftMasterConnection::Reserved4() { return E_NOTIMPL; }

HRESULT CTdftMasterConnection::Reserved7() { return E_NOTIMPL; }

HRESULT CTdftMasterConnection::Reserved8() { return E_NOTIMPL; }

HRESULT CTdftMasterConnection::CreateQueryInfoSession(ITdftSession** session, ULONGLONG selector) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildValue(selector);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_QUERY_INFO, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateEnumSession(ITdftSession** session, const WCHAR* folder) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildFolder(folder);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_ENUM, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateMakeFolderSession(ITdftSession** session, const WCHAR* path,
                                                       const TDFT_FILE_INFO* info) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildMakeFolder(path, info);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_MAKE_FOLDER, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateDeleteSession(ITdftSession** session, const WCHAR* path, ULONG flags) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildDelete(path, flags);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_DELETE, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateMoveSession(ITdftSession** session, const WCHAR* source, const WCHAR* target) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildMove(source, target);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_MOVE, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateCopySession(ITdftSession** session, const WCHAR* source, const WCHAR* target,
                                                 ULONG option) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildCopy(source, target, option);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_COPY, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateNotificationSession(ITdftSession** session, const WCHAR* folder) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildFolder(folder);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_NOTIFICATION, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateMiscellaneaSession(ITdftSession** session, ULONGLONG parameter) {
  if (session == nullptr) return E_INVALIDARG;
  TdftRequestPayload payload;
  HRESULT hr = payload.BuildValue(parameter);
  return SUCCEEDED(hr) ? CreateSession(session, TDFT_OP_MISCELLANEA, payload.Data(), payload.Size(), nullptr) : hr;
}

HRESULT CTdftMasterConnection::CreateCopyFromSession(ITdftSession** session, const WCHAR* remotePath,
                                                     const WCHAR* localPath, ULONG flags) {
  if (session == nullptr) return E_INVALIDARG;
  const TdftCopyArguments copy{localPath, remotePath, flags, 0};
  return CreateSession(session, TDFT_OP_COPY_FROM, nullptr, 0, &copy);
}

HRESULT CTdftMasterConnection::CreateCopyToSession(ITdftSession** session, const WCHAR* localPath,
                                                   const WCHAR* remotePath, ULONG option) {
  if (session == nullptr) return E_INVALIDARG;
  const TdftCopyArguments copy{localPath, remotePath, option, PeerFinalResponse()};
  return CreateSession(session, TDFT_OP_COPY_TO, nullptr, 0, &copy);
}

BYTE CTdftMasterConnection::PeerFinalResponse() {
  EnterCriticalSection(&m_connectionLock);
  if (!m_peerFlagsAsked) {
    ITdftLink* link = nullptr;
    ITdftConnection* control = nullptr;
    ITdftPhysicalConnection* physical = nullptr;
    // Only an answer is kept: a question that failed (the control connection not there for a
    // moment) is asked again by the next copy-to instead of leaving the flags 0 for good.
    if (Link() != nullptr && SUCCEEDED(Link()->QueryInterface(IID_ITdftLink, reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->GetConnection(&control, TDFT_CONNECTION_CONTROL)) &&
        SUCCEEDED(control->QueryInterface(IID_ITdftPhysicalConnection, reinterpret_cast<void**>(&physical)))) {
      m_peerFlags = physical->GetPeerFlags();
      m_peerFlagsAsked = 1;
    }
    if (physical != nullptr) physical->Release();
    if (control != nullptr) control->Release();
    if (link != nullptr) link->Release();
  }
  const BYTE finalResponse = m_peerFlags & TDFT_LINK_FLAG_FINAL_RESPONSE;
  LeaveCriticalSection(&m_connectionLock);
  return finalResponse;
}

HRESULT CTdftMasterConnection::CreateSession(ITdftSession** session, BYTE opcode, const void* payload, ULONG size,
                                             const TdftCopyArguments* copy) {
  const PFN_TDFT_SESSION_FACTORY factory = TdftSessionFactory(opcode);
  if (factory == nullptr) return E_NOTIMPL;
  BYTE channel = 0;
  HRESULT hr = AllocateSessionChannel(&channel);
  if (FAILED(hr)) return hr;
  TDFT_PACKET_HEADER header = {};
  header.Magic = TDFT_PACKET_MAGIC;
  header.ConnectionIndex = ConnectionIndex();
  header.Channel = channel;
  header.OperationCode = opcode;
  ITdftSession* created = nullptr;
  hr = factory(&created, static_cast<ITdftConnectionContext*>(this), &header, payload, size, copy);
  ITdftSessionContext* context = nullptr;
  if (SUCCEEDED(hr)) hr = created->QueryInterface(IID_ITdftSessionContext, reinterpret_cast<void**>(&context));
  EnterCriticalSection(&m_connectionLock);
  if (SUCCEEDED(hr)) {
    m_sessions[channel] = context;
  } else {
    m_sessions[channel] = nullptr;
    HandBack(channel);
  }
  LeaveCriticalSection(&m_connectionLock);
  if (context != nullptr) context->Release();  // the slot refers without owning
  if (FAILED(hr)) {
    if (created != nullptr) created->Release();
    return hr;
  }
  *session = created;
  return S_OK;
}

HRESULT CTdftMasterConnection::AllocateSessionChannel(BYTE* channel) {
  EnterCriticalSection(&m_connectionLock);
  HRESULT hr = Transmitter() == nullptr ? E_FAIL : AllocateChannel(channel);
  // A channel whose slot still holds a session stays out of use.
  if (SUCCEEDED(hr) && m_sessions[*channel] != nullptr) hr = E_OUTOFMEMORY;
  LeaveCriticalSection(&m_connectionLock);
  return hr;
}

void CTdftMasterConnection::HandBackSessionChannel(BYTE channel, ITdftSessionContext* session) {
  if (channel >= TDFT_CHANNEL_COUNT) return;
  EnterCriticalSection(&m_connectionLock);
  if (session != nullptr && m_sessions[channel] == session) {
    m_sessions[channel] = nullptr;
    HandBack(channel);
    if (m_slotWaiters != 0 && m_slotCleared != nullptr) SetEvent(m_slotCleared);
  }
  LeaveCriticalSection(&m_connectionLock);
}

void CTdftMasterConnection::TakeLiveSessions(ITdftSessionContext* live[TDFT_CHANNEL_COUNT]) {
  for (ULONG channel = 0; channel < TDFT_CHANNEL_COUNT; ++channel) {
    ITdftSessionContext* session = m_sessions[channel];
    // A count that was at zero: that session is being destroyed and is not ours to use or release.
    if (session == nullptr || session->AddRef() <= 1) continue;
    m_sessions[channel] = nullptr;
    HandBack(static_cast<BYTE>(channel));
    live[channel] = session;
  }
}

// A going session still sends its cancel through the link and then hands its channel back here:
// the link and this connection may go only after that. The lock is left while waiting, so that
// the hand-back, and whatever else the session's end needs (a copy-to's sender), can take it.
void CTdftMasterConnection::WaitForGoingSessions() {
  for (;;) {
    bool going = false;
    for (ITdftSessionContext* session : m_sessions) going = going || session != nullptr;
    if (!going || m_slotCleared == nullptr) return;
    ResetEvent(m_slotCleared);
    ++m_slotWaiters;
    LeaveCriticalSection(&m_connectionLock);
    WaitForSingleObject(m_slotCleared, INFINITE);
    EnterCriticalSection(&m_connectionLock);
    --m_slotWaiters;
  }
}

// The sessions are detached outside the connection lock: a running one ends, handing its channel
// back and telling the client, and a copy-to waits for its sender, which may need that lock.
void CTdftMasterConnection::ReleaseAllChannels() {
  ITdftSessionContext* live[TDFT_CHANNEL_COUNT] = {};
  EnterCriticalSection(&m_connectionLock);
  TakeLiveSessions(live);
  WaitForGoingSessions();
  ForgetLink();
  LeaveCriticalSection(&m_connectionLock);
  for (ITdftSessionContext* session : live) {
    if (session == nullptr) continue;
    session->End();
    session->Release();
  }
}
