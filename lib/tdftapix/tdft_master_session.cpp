#include "tdft_master_session.h"

#include <cstring>
#include <new>

#include <windows.h>

#include "tdft_lock_hold.h"
#include "tdft_rp_code.h"

namespace {

const TdftSessionRegistration kQueryInfoSession(TDFT_OP_QUERY_INFO, &CTdftMasterSession::Create);
const TdftSessionRegistration kMakeFolderSession(TDFT_OP_MAKE_FOLDER, &CTdftMasterSession::Create);
const TdftSessionRegistration kDeleteSession(TDFT_OP_DELETE, &CTdftMasterSession::Create);
const TdftSessionRegistration kMoveSession(TDFT_OP_MOVE, &CTdftMasterSession::Create);
const TdftSessionRegistration kCopySession(TDFT_OP_COPY, &CTdftMasterSession::Create);

constexpr ULONGLONG kParameterLowHalf = 0xFFFFFFFFull;

bool IsSet(const volatile LONG& flag) { return InterlockedCompareExchange(const_cast<volatile LONG*>(&flag), 0, 0) != 0; }
void Set(volatile LONG& flag, bool value) { InterlockedExchange(&flag, value ? 1 : 0); }

}  // namespace

HRESULT CTdftMasterSession::Create(ITdftSession** session, ITdftConnectionContext* connection,
                                   const TDFT_PACKET_HEADER* header, const void* payload, ULONG size,
                                   const TdftCopyArguments*) {
  return CreateSession(session, new (std::nothrow) CTdftMasterSession(), [&](CTdftMasterSession* created) {
    return created->Init(connection, header, payload, size);
  });
}

CTdftMasterSession::CTdftMasterSession() : KQC_Unknown(nullptr) {
  InitializeCriticalSection(&m_dataLock);
  InitializeCriticalSection(&m_eventLock);
  InitializeCriticalSection(&m_cancelLock);
  InitializeCriticalSection(&m_channelLock);
}

CTdftMasterSession::~CTdftMasterSession() {
  CTdftMasterSession::Uninit();
  DeleteCriticalSection(&m_channelLock);
  DeleteCriticalSection(&m_cancelLock);
  DeleteCriticalSection(&m_eventLock);
  DeleteCriticalSection(&m_dataLock);
}

void CTdftMasterSession::FinalRelease() {
  Uninit();
  KQC_Unknown::FinalRelease();
}

HRESULT CTdftMasterSession::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftSession)) return GetInterface(static_cast<ITdftSession*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftReceiver)) return GetInterface(static_cast<ITdftReceiver*>(&m_channelView), ppv);
  if (IsEqualGUID(riid, IID_ITdftSessionContext)) {
    if (IsInitialised()) return GetInterface(static_cast<ITdftSessionContext*>(&m_channelView), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftMasterSession::Init(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                                 const void* payload, ULONG size) {
  const bool hasPayload = payload != nullptr && size != 0;
  if (connection == nullptr || header == nullptr || (header->PayloadLength != 0 && !hasPayload) ||
      (hasPayload && size > ~ULONG{0} - TDFT_HEADER_SIZE)) {
    return E_INVALIDARG;
  }
  m_connection = connection;
  void* transmitter = nullptr;
  void* callback = nullptr;
  HRESULT hr = connection->QueryInterface(IID_ITdftTransmitter, &transmitter);
  if (SUCCEEDED(hr)) hr = connection->QueryInterface(IID_ITdftResponseCallback, &callback);
  // Both belong to the link, which outlives its connections and their sessions.
  if (transmitter != nullptr) static_cast<ITdftTransmitter*>(transmitter)->Release();
  if (callback != nullptr) static_cast<ITdftResponseCallback*>(callback)->Release();
  m_transmitter = static_cast<ITdftTransmitter*>(transmitter);
  m_callback = static_cast<ITdftResponseCallback*>(callback);
  m_operationCode = header->OperationCode;
  m_channel = header->Channel;
  if (SUCCEEDED(hr)) {
    m_requestSize = TDFT_HEADER_SIZE + (hasPayload ? size : 0);
    m_request = new (std::nothrow) BYTE[m_requestSize]();
    if (m_request == nullptr) hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    Uninit();
    return hr;
  }
  std::memcpy(m_request, header, TDFT_HEADER_SIZE);
  if (hasPayload) {
    reinterpret_cast<TDFT_PACKET_HEADER*>(m_request)->PayloadLength = size;
    std::memcpy(m_request + TDFT_HEADER_SIZE, payload, size);
  }
  Set(m_initialised, true);
  return S_OK;
}

void CTdftMasterSession::Uninit() {
  Set(m_initialised, false);
  // The cancel goes first: the link may go as soon as the channel is back (the master
  // connection waits for a going session's channel, nothing more).
  SendCancel();
  ReleaseChannel();
  TdftLockHold hold(m_dataLock);
  delete[] m_request;
  m_request = nullptr;
  m_requestSize = 0;
  FreeResponse();
}

bool CTdftMasterSession::IsInitialised() const { return IsSet(m_initialised); }

void* CTdftMasterSession::GetContext() { return m_context; }

void CTdftMasterSession::SetContext(void* context) { m_context = context; }

const void* CTdftMasterSession::GetRequestData() {
  TdftLockHold hold(m_dataLock);
  return m_request != nullptr ? m_request + TDFT_HEADER_SIZE : nullptr;
}

const void* CTdftMasterSession::GetResponseData() {
  TdftLockHold hold(m_dataLock);
  return m_response != nullptr ? m_response + TDFT_HEADER_SIZE : nullptr;
}

BYTE CTdftMasterSession::GetOperationCode() {
  TdftLockHold hold(m_dataLock);
  return m_request != nullptr ? reinterpret_cast<const TDFT_PACKET_HEADER*>(m_request)->OperationCode
                              : m_operationCode;
}

BYTE CTdftMasterSession::GetRpCode() {
  TdftLockHold hold(m_dataLock);
  return m_response != nullptr ? ResponseHeader()->RpCode : m_rpCode;
}

// A request that went out, or a session whose channel was handed back, is never sent again: the
// channel may carry another session's exchange by then.
HRESULT CTdftMasterSession::Invoke() {
  TdftLockHold hold(m_eventLock);
  if (m_request == nullptr || m_transmitter == nullptr) return E_OUTOFMEMORY;
  if (IsSet(m_invoked) || IsSet(m_channelReleased)) return E_UNEXPECTED;
  Set(m_invoked, true);
  auto* header = reinterpret_cast<TDFT_PACKET_HEADER*>(m_request);
  const HRESULT hr = m_transmitter->SendPacket(header, header->PayloadLength != 0 ? m_request + TDFT_HEADER_SIZE : nullptr, 1);
  if (FAILED(hr)) Set(m_invoked, false);
  return hr;
}

HRESULT CTdftMasterSession::Cancel() {
  TdftLockHold hold(m_eventLock);
  if (!IsSet(m_invoked)) return E_FAIL;
  if (IsSet(m_cancelled)) return E_UNEXPECTED;
  Set(m_cancelled, true);
  const HRESULT result = IsSet(m_doneRaised) ? S_FALSE : S_OK;
  Set(m_doneRaised, true);
  SendCancel();
  return result;
}

void CTdftMasterSession::CancelChannel() {
  TdftLockHold hold(m_eventLock);
  SendCancel();
}

void CTdftMasterSession::Detach() {
  if (IsRunning()) {
    RecordRpCode(TDFT_RPCODE_ABORT);
    Complete();
  }
  ForgetLink();
}

// Each pointer goes under the lock its users hold: the connection under the channel lock, the
// transmitter under the event and cancel locks (Invoke, SendCancel), the callback under the
// event lock.
void CTdftMasterSession::ForgetLink() {
  {
    TdftLockHold hold(m_channelLock);
    Set(m_channelReleased, true);
    m_connection = nullptr;
  }
  TdftLockHold events(m_eventLock);
  TdftLockHold cancel(m_cancelLock);
  m_transmitter = nullptr;
  m_callback = nullptr;
}

bool CTdftMasterSession::IsRunning() const { return IsSet(m_invoked) && !IsSet(m_doneRaised); }

HRESULT CTdftMasterSession::CheckHeader(const TDFT_PACKET_HEADER* header) {
  if (header == nullptr || !IsInitialised()) return E_FAIL;
  const bool same = (header->OperationCode & TDFT_OPCODE_MASK) == (m_operationCode & TDFT_OPCODE_MASK) &&
                    header->Channel == m_channel;
  return same ? S_OK : E_FAIL;
}

// The plain requests take one response: an error, or a success with parameter 0. A response that
// is not taken changes nothing, its RpCode included.
HRESULT CTdftMasterSession::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) {
  if (header == nullptr) return TDFT_RPCODE_INVALID_PARAMETER;
  if (IsSet(m_errorReceived)) return header->RpCode;
  if (!PiecesMatch(header, data1, size1, data2, size2)) return TDFT_RPCODE_INVALID_PARAMETER;
  if (TdftIsErrorRpCode(header->RpCode)) {
    SetRpCode(header->RpCode);
    Set(m_errorReceived, true);
    StoreHeaderOnly(header);
    Complete();
    return header->RpCode;
  }
  if (m_expectedParameter != -1 || (header->Parameter & kParameterLowHalf) != 0) return TDFT_RPCODE_OUT_OF_MEMORY;
  m_expectedParameter = 0;
  {
    TdftLockHold hold(m_dataLock);
    m_rpCode = header->RpCode;
    if (!EnsureResponseBlock(static_cast<ULONGLONG>(TDFT_HEADER_SIZE) + header->PayloadLength)) {
      return TDFT_RPCODE_OUT_OF_MEMORY;
    }
    CopyResponse(header, data1, size1, data2, size2);
  }
  Complete();
  return TDFT_RPCODE_SUCCESS;
}

bool CTdftMasterSession::PiecesMatch(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                     const void* data2, ULONG size2) {
  return static_cast<ULONGLONG>(size1) + size2 == header->PayloadLength && (size1 == 0 || data1 != nullptr) &&
         (size2 == 0 || data2 != nullptr);
}

bool CTdftMasterSession::EnsureResponseBlock(ULONGLONG bytes) {
  if (m_response != nullptr && m_responseCapacity >= bytes) return true;
  FreeResponse();
  if (bytes > static_cast<ULONGLONG>(static_cast<size_t>(-1))) return false;
  m_response = new (std::nothrow) BYTE[static_cast<size_t>(bytes)]();
  m_responseCapacity = m_response != nullptr ? bytes : 0;
  return m_response != nullptr;
}

void CTdftMasterSession::StoreHeaderOnly(const TDFT_PACKET_HEADER* header) {
  TdftLockHold hold(m_dataLock);
  FreeResponse();
  if (!EnsureResponseBlock(TDFT_HEADER_SIZE)) return;
  std::memcpy(m_response, header, TDFT_HEADER_SIZE);
  ResponseHeader()->PayloadLength = 0;
}

void CTdftMasterSession::CopyResponse(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                      const void* data2, ULONG size2) {
  std::memcpy(m_response, header, TDFT_HEADER_SIZE);
  if (size1 != 0) std::memcpy(m_response + TDFT_HEADER_SIZE, data1, size1);
  if (size2 != 0) std::memcpy(m_response + TDFT_HEADER_SIZE + size1, data2, size2);
}

void CTdftMasterSession::SetRpCode(BYTE rpCode) {
  TdftLockHold hold(m_dataLock);
  m_rpCode = rpCode;
}

void CTdftMasterSession::RecordRpCode(BYTE rpCode) {
  TdftLockHold hold(m_dataLock);
  m_rpCode = rpCode;
  if (m_response != nullptr) ResponseHeader()->RpCode = rpCode;
}

void CTdftMasterSession::FreeResponse() {
  delete[] m_response;
  m_response = nullptr;
  m_responseCapacity = 0;
}

BYTE* CTdftMasterSession::TakeResponseBlock() {
  BYTE* block = m_response;
  m_response = nullptr;
  m_responseCapacity = 0;
  return block;
}

void CTdftMasterSession::Complete() { RaiseEvent(TDFT_EVENT_SESSION_DONE); }

// The client is called outside the event lock: it may call Invoke or Cancel from another thread
// that it waits for, or let go of the session, which the reference taken here keeps until the
// call is over. A session being destroyed raises nothing.
void CTdftMasterSession::RaiseEvent(ULONG event) {
  if (event == TDFT_EVENT_SESSION_DONE) {
    ReleaseChannel();
    SendCancel();
  }
  if (IsBeingDestroyed()) return;
  AddRef();
  bool deliver = false;
  {
    TdftLockHold hold(m_eventLock);
    if (IsSet(m_invoked) && IsSet(m_cancelled)) {
      Set(m_doneRaised, true);
    } else if (IsSet(m_invoked) && !IsSet(m_doneRaised)) {
      if (event == TDFT_EVENT_SESSION_DONE) Set(m_doneRaised, true);
      deliver = true;
    }
  }
  if (deliver) Notify(event);
  Release();
}

// The channel slot holds the session without a reference: only a count above this call's own
// shows that somebody holds the session and wants to hear of it.
void CTdftMasterSession::Notify(ULONG event) {
  const ULONG count = AddRef();
  if (count > 1 && m_callback != nullptr) m_callback->Notify(event, static_cast<ITdftSession*>(this));
  Release();
}

void CTdftMasterSession::SendCancel() {
  TdftLockHold hold(m_cancelLock);
  if (!IsSet(m_invoked) || IsSet(m_cancelSent)) return;
  Set(m_cancelSent, true);
  if (m_request == nullptr || m_transmitter == nullptr) return;
  TDFT_PACKET_HEADER cancel;
  std::memcpy(&cancel, m_request, TDFT_HEADER_SIZE);
  cancel.OperationCode = static_cast<BYTE>(cancel.OperationCode | TDFT_OP_CANCEL);
  cancel.RpCode = 0;
  cancel.Parameter = 0;
  cancel.PayloadLength = 0;
  m_transmitter->SendPacket(&cancel, nullptr, 1);
}

// The channel lock is not held across the connection's call, which takes the connection lock: the
// dispatcher ends a session holding that lock (a final response), and another thread (a copy-to's
// sender) may be ending the same session meanwhile; each would wait for the other.
void CTdftMasterSession::ReleaseChannel() {
  ITdftConnectionContext* connection = nullptr;
  {
    TdftLockHold hold(m_channelLock);
    if (IsSet(m_channelReleased)) return;
    Set(m_channelReleased, true);
    connection = m_connection;
  }
  if (connection != nullptr) connection->ReleaseChannel(&m_channelView);
}

HRESULT CTdftMasterSession::ChannelView::QueryInterface(REFIID riid, void** ppv) {
  return m_owner->QueryInterface(riid, ppv);
}

ULONG CTdftMasterSession::ChannelView::AddRef() { return m_owner->AddRef(); }

ULONG CTdftMasterSession::ChannelView::Release() { return m_owner->Release(); }

HRESULT CTdftMasterSession::ChannelView::CheckHeader(const TDFT_PACKET_HEADER* header) {
  return m_owner->CheckHeader(header);
}

HRESULT CTdftMasterSession::ChannelView::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                                 const void* data2, ULONG size2) {
  return m_owner->Receive(header, data1, size1, data2, size2);
}

BYTE CTdftMasterSession::ChannelView::GetChannel() { return m_owner->GetChannel(); }

HRESULT CTdftMasterSession::ChannelView::End() {
  m_owner->Detach();
  return S_OK;
}

HRESULT CTdftMasterSession::ChannelView::Cancel() {
  m_owner->CancelChannel();
  return S_OK;
}
