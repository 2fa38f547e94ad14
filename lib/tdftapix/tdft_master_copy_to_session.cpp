#include "tdft_master_copy_to_session.h"

#include <cstring>
#include <new>
#include <vector>

#include <windows.h>

#include "tdft_copy_request.h"
#include "tdft_lock_hold.h"
#include "tdft_request_payload.h"
#include "tdft_rp_code.h"

namespace {

const TdftSessionRegistration kCopyToSession(TDFT_OP_COPY_TO, &CTdftMasterCopyToSession::Create);

bool IsEmpty(const WCHAR* text) { return text == nullptr || text[0] == 0; }

// The peer's refusal of the request as the client is told it.
HRESULT RefusalOf(BYTE rpCode) {
  switch (rpCode) {
    case TDFT_RPCODE_ACCESS_DENIED: return RPC_E_ACCESS_DENIED;
    case TDFT_RPCODE_SHARING_VIOLATION: return STG_E_SHAREVIOLATION;
    case TDFT_RPCODE_INVALID_PARAMETER: return RPC_E_INVALID_PARAMETER;
    case TDFT_RPCODE_OUT_OF_MEMORY: return RPC_E_OUT_OF_RESOURCES;
    case TDFT_RPCODE_NOT_FOUND: return RPC_E_INVALID_OBJECT;
    default: return RPC_E_CALL_REJECTED;
  }
}

}  // namespace

HRESULT CTdftMasterCopyToSession::Create(ITdftSession** session, ITdftConnectionContext* connection,
                                         const TDFT_PACKET_HEADER* header, const void*, ULONG,
                                         const TdftCopyArguments* copy) {
  return CreateSession(session, new (std::nothrow) CTdftMasterCopyToSession(), [&](CTdftMasterCopyToSession* created) {
    if (copy == nullptr) return E_INVALIDARG;
    return created->Open(connection, header, copy->localPath, copy->remotePath, copy->flags, copy->finalResponse);
  });
}

CTdftMasterCopyToSession::CTdftMasterCopyToSession() {
  InitializeCriticalSection(&m_fileLock);
  InitializeCriticalSection(&m_threadLock);
}

CTdftMasterCopyToSession::~CTdftMasterCopyToSession() {
  Uninit();
  DeleteCriticalSection(&m_threadLock);
  DeleteCriticalSection(&m_fileLock);
}

void CTdftMasterCopyToSession::Uninit() {
  m_accepted.store(false);
  StopSender(true);
  for (HANDLE* event : {&m_firstAnswer, &m_senderGo}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
  CTdftMasterSession::Uninit();
  CloseFile();
}

HRESULT CTdftMasterCopyToSession::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftSessionProgressive))
    return GetInterface(static_cast<ITdftSessionProgressive*>(this), ppv);
  return CTdftMasterSession::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftMasterCopyToSession::Open(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                                       const WCHAR* localPath, const WCHAR* remotePath, ULONG option,
                                       BYTE peerFinal) {
  if (IsEmpty(localPath) || IsEmpty(remotePath) || header == nullptr) return E_INVALIDARG;
  m_peerFinal = peerFinal != 0;
  USHORT pathBytes = 0;
  HRESULT hr = TdftStringLength(remotePath, &pathBytes);
  if (FAILED(hr)) return hr;
  m_firstAnswer = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_firstAnswer == nullptr) return E_OUTOFMEMORY;
  TDFT_COPY_TO_REQUEST head = {};
  const DWORD opened = m_source.Open(localPath, 0, head.Info);
  if (opened != ERROR_SUCCESS) return TdftCopyHresultFromWin32Error(opened);
  m_fileSize = m_source.Size();
  head.Option = option;
  head.ChunkCount = TdftChunkCount(m_fileSize, m_source.ChunkSize());
  head.PathLength = pathBytes;
  std::vector<BYTE> payload(sizeof(head) + pathBytes, 0);
  std::memcpy(payload.data(), &head, sizeof(head));
  std::memcpy(payload.data() + sizeof(head), remotePath, std::char_traits<WCHAR>::length(remotePath) * sizeof(WCHAR));
  m_chunkHeader = *header;
  hr = Init(connection, header, payload.data(), static_cast<ULONG>(payload.size()));
  if (FAILED(hr)) Uninit();
  return hr;
}

// A failed Invoke delivers no event; the peer is told with the cancel packet, since it may have
// accepted after all (a late first answer) and would hold its partial file and the channel.
//
// The sender thread is started once the request has gone and waits to be let go, so that its
// start overlaps the answer's round trip instead of following it: with many small files, each one
// session, a thread's start is a good part of a file's time. It sends nothing unless accepted.
// The first answer's event needs no reset first: nothing signals it before the request goes, and
// a session is invoked once.
HRESULT CTdftMasterCopyToSession::Invoke() {
  if (m_firstAnswer == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = CTdftMasterSession::Invoke();
  if (FAILED(hr)) return hr;
  hr = StartWaitingSender();
  if (SUCCEEDED(hr)) hr = AwaitFirstAnswer();
  if (SUCCEEDED(hr)) hr = Accept();
  if (FAILED(hr)) {
    JoinSender();
    CTdftMasterSession::Cancel();
  }
  return hr;
}

// No sender for a session whose link went meanwhile: its answer is then the link's abort. The
// sender's event too is made here, while the answer travels.
HRESULT CTdftMasterCopyToSession::StartWaitingSender() {
  TdftLockHold hold(m_threadLock);
  if (m_detached) return S_OK;
  m_senderGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_senderGo == nullptr) return E_OUTOFMEMORY;
  m_thread = CreateThread(nullptr, 0, &CTdftMasterCopyToSession::SenderThread, this, 0, &m_threadId);
  return m_thread != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Under the thread lock, so that a link going meanwhile either finds the session accepted (and
// its sender stopped at the next chunk) or refuses it here, and a cancel asked meanwhile either
// went out before the sender may send or waits for the sender's last packet. The first answer's
// event needs no reset: it resets itself as its wait ends.
HRESULT CTdftMasterCopyToSession::Accept() {
  {
    TdftLockHold hold(m_threadLock);
    if (m_detached || m_thread == nullptr) return E_FAIL;  // the link went while the answer came
    m_accepted.store(true);
    m_senderRunning = true;
    m_senderLetGo = true;
    SetEvent(m_senderGo);
  }
  return S_OK;
}

HRESULT CTdftMasterCopyToSession::AwaitFirstAnswer() {
  const DWORD waited = WaitForSingleObject(m_firstAnswer, TDFT_COPY_TO_ANSWER_WAIT_MS);
  if (waited == WAIT_TIMEOUT) return RPC_E_TIMEOUT;
  if (waited != WAIT_OBJECT_0) return E_OUTOFMEMORY;
  const BYTE rpCode = GetRpCode();
  return TdftIsErrorRpCode(rpCode) ? RefusalOf(rpCode) : S_OK;
}

// The sender is not waited for: it marks the end with its empty RpCode 3 packet and then sends
// the cancel packet (SendCancel), so the peer hears them in that order.
HRESULT CTdftMasterCopyToSession::Cancel() {
  StopSender(false);
  return CTdftMasterSession::Cancel();
}

// A cancel while the sender sends waits for its last packet. Otherwise it goes at once, under the
// thread lock, so that a sender let go after it (a cancel during the first answer's wait, then
// acceptance) sends its end marker only after the cancel.
void CTdftMasterCopyToSession::SendCancel() {
  TdftLockHold hold(m_threadLock);
  if (m_senderRunning) {
    m_cancelAfterSender = true;
    return;
  }
  CTdftMasterSession::SendCancel();
}

void CTdftMasterCopyToSession::Detach() {
  {
    TdftLockHold hold(m_threadLock);
    m_detached = true;
  }
  StopSender(true);
  CTdftMasterSession::Detach();
}

ULONGLONG CTdftMasterCopyToSession::GetTotalSize() { return m_fileSize; }

ULONGLONG CTdftMasterCopyToSession::GetTransferredSize() { return m_sent.load(); }

// On the link's thread, under the connection's lock: the sender is told to stop, never waited for.
HRESULT CTdftMasterCopyToSession::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                          const void* data2, ULONG size2) {
  if (header == nullptr || !PiecesMatch(header, data1, size1, data2, size2)) return TDFT_RPCODE_INVALID_PARAMETER;
  StoreHeaderOnly(header);
  SetRpCode(header->RpCode);
  Complete();
  return TDFT_RPCODE_SUCCESS;
}

void CTdftMasterCopyToSession::Complete() {
  if (m_accepted.load()) {
    StopSender(false);
    RaiseEvent(TDFT_EVENT_SESSION_DONE);
  } else if (m_firstAnswer != nullptr) {
    SetEvent(m_firstAnswer);
  }
}

DWORD WINAPI CTdftMasterCopyToSession::SenderThread(LPVOID parameter) {
  static_cast<CTdftMasterCopyToSession*>(parameter)->Send();
  return 0;
}

void CTdftMasterCopyToSession::Send() {
  WaitForSingleObject(m_senderGo, INFINITE);
  if (!m_accepted.load()) return LeaveSender();
  TDFT_PACKET_HEADER header = m_chunkHeader;
  header.Parameter = 0;
  header.RpCode = TDFT_RPCODE_SUCCESS;
  header.PayloadLength = 0;
  header.PadLength = 0;
  const bool ended = m_accepted.load() && SendChunks(header);
  CloseFile();
  // An empty file, or a stop before the last chunk: the peer's job learns of the end at once, so
  // it finishes or removes its file whether or not it answers the last packet.
  if (!ended && m_accepted.load()) {
    header.RpCode = TDFT_RPCODE_LAST_CHUNK;
    header.PayloadLength = 0;
    m_transmitter->SendPacket(&header, nullptr, 1);
  }
  if (m_peerFinal || m_stop.load()) return LeaveSender();
  // Nobody else ends the session. The reference keeps the session while the event runs: a client
  // may let go of it there.
  AddRef();
  RaiseEvent(TDFT_EVENT_SESSION_DONE);
  LeaveSender();
  Release();
}

// A cancel packet asked for while the sender ran goes out after its last packet.
void CTdftMasterCopyToSession::LeaveSender() {
  bool cancel = false;
  {
    TdftLockHold hold(m_threadLock);
    m_senderRunning = false;
    cancel = m_cancelAfterSender;
  }
  if (cancel) CTdftMasterSession::SendCancel();
}

bool CTdftMasterCopyToSession::SendChunks(TDFT_PACKET_HEADER& header) {
  for (;;) {
    if (m_stop.load()) return false;
    TdftLockHold hold(m_fileLock);
    if (m_source.Remaining() == 0) return false;
    const BYTE* data = nullptr;
    ULONG size = 0;
    if (!m_source.Next(&data, &size)) {
      header.RpCode = TDFT_RPCODE_FAIL;
      header.PayloadLength = 0;
      m_transmitter->SendPacket(&header, nullptr, 1);
      return true;
    }
    header.RpCode = m_source.Remaining() == 0 ? TDFT_RPCODE_LAST_CHUNK : TDFT_RPCODE_SUCCESS;
    header.PayloadLength = size;
    // Counted before it goes: the peer may answer the last chunk, and the session end, before the
    // send returns here.
    m_sent.fetch_add(size);
    const HRESULT sent = m_transmitter->SendPacket(&header, data, 1);
    if (FAILED(sent)) m_sent.fetch_sub(size);
    // A link that no longer sends takes no end marker either.
    if (FAILED(sent) || header.RpCode == TDFT_RPCODE_LAST_CHUNK) return true;
    if (TdftIsErrorRpCode(GetRpCode())) return false;
    ++header.Parameter;
  }
}

void CTdftMasterCopyToSession::StopSender(bool wait) {
  m_stop.store(true);
  if (wait) JoinSender();
}

// A sender still waiting to be let go is let go unaccepted and ends without sending. The wait is
// outside the thread lock, which the sender takes as it leaves; after it a cancel asked meanwhile
// has gone out.
void CTdftMasterCopyToSession::JoinSender() {
  HANDLE thread = nullptr;
  bool waiting = false;
  {
    TdftLockHold hold(m_threadLock);
    thread = m_thread;
    m_thread = nullptr;
    waiting = thread != nullptr && !m_senderLetGo;
    m_senderLetGo = m_senderLetGo || waiting;
  }
  if (thread == nullptr) return;
  if (waiting) SetEvent(m_senderGo);
  if (GetCurrentThreadId() != m_threadId) WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

void CTdftMasterCopyToSession::CloseFile() {
  TdftLockHold hold(m_fileLock);
  m_source.Close();
}
