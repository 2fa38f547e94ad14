#include "tdft_master_copy_from_session.h"

#include <cstring>
#include <new>
#include <vector>

#include "tdft_copy_request.h"
#include "tdft_lock_hold.h"
#include "tdft_request_payload.h"
#include "tdft_rp_code.h"

namespace {

const TdftSessionRegistration kCopyFromSession(TDFT_OP_COPY_FROM, &CTdftMasterCopyFromSession::Create);

constexpr ULONGLONG kParameterLowHalf = 0xFFFFFFFFull;
constexpr ULONG kReplyBytes = sizeof(TDFT_COPY_FROM_REPLY);

bool IsEmpty(const WCHAR* text) { return text == nullptr || text[0] == 0; }

// +0 the byte limit (0: the whole file), +8 the peer's path as TDFT_STRING.
HRESULT BuildRequest(const WCHAR* remotePath, std::vector<BYTE>& payload) {
  USHORT length = 0;
  const HRESULT hr = TdftStringLength(remotePath, &length);
  if (FAILED(hr)) return hr;
  payload.assign(16 + length, 0);
  std::memcpy(payload.data() + 8, &length, sizeof(length));
  std::memcpy(payload.data() + 16, remotePath, std::char_traits<WCHAR>::length(remotePath) * sizeof(WCHAR));
  return S_OK;
}

// Copies `bytes` bytes from the start of two pieces taken as one.
void CopyFromPieces(BYTE* to, ULONG bytes, const BYTE* data1, ULONG size1, const BYTE* data2) {
  const ULONG first = bytes < size1 ? bytes : size1;
  if (first != 0) std::memcpy(to, data1, first);
  if (bytes > first) std::memcpy(to + first, data2, bytes - first);
}

}  // namespace

HRESULT CTdftMasterCopyFromSession::Create(ITdftSession** session, ITdftConnectionContext* connection,
                                           const TDFT_PACKET_HEADER* header, const void*, ULONG,
                                           const TdftCopyArguments* copy) {
  return CreateSession(session, new (std::nothrow) CTdftMasterCopyFromSession(),
                       [&](CTdftMasterCopyFromSession* created) {
                         if (copy == nullptr) return E_INVALIDARG;
                         return created->Open(connection, header, copy->remotePath, copy->localPath, copy->flags);
                       });
}

CTdftMasterCopyFromSession::CTdftMasterCopyFromSession() { InitializeCriticalSection(&m_streamLock); }

CTdftMasterCopyFromSession::~CTdftMasterCopyFromSession() {
  Finish();
  DeleteCriticalSection(&m_streamLock);
}

void CTdftMasterCopyFromSession::Uninit() {
  Finish();
  CTdftMasterSession::Uninit();
}

void CTdftMasterCopyFromSession::Detach() {
  if (IsRunning()) {
    RecordRpCode(TDFT_RPCODE_ABORT);  // also before any response (128 would say none came)
    Finish();
  }
  CTdftMasterSession::Detach();
}

HRESULT CTdftMasterCopyFromSession::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftSessionProgressive)) {
    if (!m_replied.load()) {
      *ppv = nullptr;
      return E_PENDING;
    }
    return GetInterface(static_cast<ITdftSessionProgressive*>(this), ppv);
  }
  if (m_streaming && IsEqualGUID(riid, IID_ITdftStreamingSession))
    return GetInterface(static_cast<ITdftStreamingSession*>(this), ppv);
  return CTdftMasterSession::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftMasterCopyFromSession::Open(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                                         const WCHAR* remotePath, const WCHAR* localPath, ULONG flags) {
  if (IsEmpty(remotePath)) return E_INVALIDARG;
  std::vector<BYTE> payload;
  HRESULT hr = BuildRequest(remotePath, payload);
  if (FAILED(hr)) return hr;
  m_streaming = IsEmpty(localPath);
  if (!m_streaming) {
    const DWORD created = m_target.Create(localPath, flags);
    if (created != ERROR_SUCCESS) return TdftCopyHresultFromWin32Error(created);
  }
  hr = Init(connection, header, payload.data(), static_cast<ULONG>(payload.size()));
  if (FAILED(hr)) Uninit();
  return hr;
}

HRESULT CTdftMasterCopyFromSession::SetCallback(TdftStreamCallback callback, void* userValue) {
  if (!m_streaming) return S_OK;
  TdftLockHold hold(m_streamLock);
  m_streamCallback = callback;
  m_streamValue = userValue;
  return S_OK;
}

HRESULT CTdftMasterCopyFromSession::GetFileInfo(TDFT_FILE_INFO* info) {
  if (info == nullptr) return E_POINTER;
  TdftLockHold hold(m_streamLock);
  *info = m_info;
  return S_OK;
}

ULONGLONG CTdftMasterCopyFromSession::GetTotalSize() {
  TdftLockHold hold(m_streamLock);
  return m_info.Size;
}

ULONGLONG CTdftMasterCopyFromSession::GetTransferredSize() { return m_received.load(); }

HRESULT CTdftMasterCopyFromSession::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                            const void* data2, ULONG size2) {
  AddRef();
  // After a failure every later response is ignored.
  const BYTE result = header == nullptr ? TDFT_RPCODE_INVALID_PARAMETER
                      : m_failed.load()  ? TDFT_RPCODE_SUCCESS
                                         : Take(header, data1, size1, data2, size2);
  if (TdftIsErrorRpCode(result) && !m_failed.exchange(true)) {
    RecordRpCode(result);
    SendCancel();
    Finish();
    Complete();
  } else if (!TdftIsErrorRpCode(result) && !m_failed.load() && m_replied.load() &&
             m_received.load() >= GetTotalSize()) {
    Finish();
    Complete();
  }
  Release();
  return result;
}

BYTE CTdftMasterCopyFromSession::Take(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                      const void* data2, ULONG size2) {
  if (!PiecesMatch(header, data1, size1, data2, size2)) return TDFT_RPCODE_INVALID_PARAMETER;
  if (TdftIsErrorRpCode(header->RpCode)) {
    StoreHeaderOnly(header);
    return header->RpCode;
  }
  const ULONGLONG parameter = header->Parameter & kParameterLowHalf;
  if (parameter == 0) {
    if (ExpectedParameter() != -1) return TDFT_RPCODE_UNEXPECTED;
    // The peer numbers its data from 1.
    SetExpectedParameter(1);
    const BYTE result = TakeReply(header, static_cast<const BYTE*>(data1), size1, static_cast<const BYTE*>(data2), size2);
    if (result == TDFT_RPCODE_SUCCESS) RecordRpCode(header->RpCode);
    return result;
  }
  if (parameter != static_cast<ULONGLONG>(ExpectedParameter()) || !m_replied.load()) return TDFT_RPCODE_UNEXPECTED;
  const ULONGLONG before = m_received.load();
  if (before >= GetTotalSize() || header->PayloadLength > GetTotalSize() - before) return TDFT_RPCODE_BUFFER_OVERFLOW;
  const BYTE result = TakeData(before, data1, size1, data2, size2);
  if (result != TDFT_RPCODE_SUCCESS) return result;
  SetExpectedParameter(static_cast<LONG>(parameter + 1));
  return TDFT_RPCODE_SUCCESS;
}

// A first response too short for the reply announces an empty file.
BYTE CTdftMasterCopyFromSession::TakeReply(const TDFT_PACKET_HEADER* header, const BYTE* data1, ULONG size1,
                                           const BYTE* data2, ULONG size2) {
  TDFT_COPY_FROM_REPLY reply = {};
  const ULONG payload = header->PayloadLength;
  const ULONG kept = payload < kReplyBytes ? 0 : kReplyBytes;
  {
    TdftLockHold data(m_dataLock);
    if (!EnsureResponseBlock(TDFT_HEADER_SIZE + kept)) return TDFT_RPCODE_OUT_OF_MEMORY;
    std::memcpy(ResponseBlock(), header, TDFT_HEADER_SIZE);
    ResponseHeader()->PayloadLength = kept;
    if (kept != 0) {
      CopyFromPieces(ResponseBlock() + TDFT_HEADER_SIZE, kept, data1, size1, data2);
      std::memcpy(&reply, ResponseBlock() + TDFT_HEADER_SIZE, kReplyBytes);
    }
  }
  {
    TdftLockHold hold(m_streamLock);
    m_info = reply.Info;
  }
  m_replied.store(true);
  Stream(TDFT_STREAM_FILE_INFO, 0, &reply.Info, sizeof(reply.Info), nullptr, 0);
  if (payload <= kept) return TDFT_RPCODE_SUCCESS;
  // Bytes after the reply are file data already.
  const BYTE* rest1 = size1 > kept ? data1 + kept : nullptr;
  const ULONG restSize1 = size1 > kept ? size1 - kept : 0;
  const BYTE* rest2 = size1 >= kept ? data2 : data2 + (kept - size1);
  const ULONG restSize2 = size1 >= kept ? size2 : size2 - (kept - size1);
  if (static_cast<ULONGLONG>(restSize1) + restSize2 > GetTotalSize()) return TDFT_RPCODE_BUFFER_OVERFLOW;
  return TakeData(0, rest1, restSize1, rest2, restSize2);
}

BYTE CTdftMasterCopyFromSession::TakeData(ULONGLONG before, const void* data1, ULONG size1, const void* data2,
                                          ULONG size2) {
  if (static_cast<ULONGLONG>(size1) + size2 == 0) return TDFT_RPCODE_SUCCESS;
  BYTE result = TDFT_RPCODE_SUCCESS;
  if (m_streaming) {
    Stream(TDFT_STREAM_DATA, before, data1, size1, data2, size2);
  } else {
    TdftLockHold hold(m_streamLock);
    if (size1 != 0) result = WriteToFile(data1, size1);
    if (result == TDFT_RPCODE_SUCCESS && size2 != 0) result = WriteToFile(data2, size2);
  }
  if (result == TDFT_RPCODE_SUCCESS) m_received.store(before + size1 + size2);
  return result;
}

BYTE CTdftMasterCopyFromSession::WriteToFile(const void* data, ULONG size) {
  if (!m_target.IsOpen()) return TDFT_RPCODE_SUCCESS;
  const DWORD error = m_target.Write(data, size);
  return error == ERROR_SUCCESS ? TDFT_RPCODE_SUCCESS : TdftRpCodeFromWin32Error(error);
}

void CTdftMasterCopyFromSession::Stream(ULONG event, ULONGLONG value, const void* data1, ULONG size1,
                                        const void* data2, ULONG size2) {
  TdftLockHold hold(m_streamLock);
  if (m_streamCallback != nullptr)
    m_streamCallback(m_streamValue, this, event, value, data1, size1, data2, size2);
}

BYTE CTdftMasterCopyFromSession::RecordedRpCode() { return CTdftMasterSession::GetRpCode(); }

// A session that ends before every byte is in (released in the middle) has failed, whatever its
// RpCode said so far.
void CTdftMasterCopyFromSession::Finish() {
  const bool complete = m_replied.load() && m_received.load() == GetTotalSize();
  if (!complete && !TdftIsErrorRpCode(RecordedRpCode())) RecordRpCode(TDFT_RPCODE_ABORT);
  const BYTE rpCode = RecordedRpCode();
  if (m_streaming) {
    TdftStreamCallback callback = nullptr;
    void* value = nullptr;
    {
      TdftLockHold hold(m_streamLock);
      callback = m_streamCallback;
      value = m_streamValue;
      m_streamCallback = nullptr;
    }
    const bool failed = (rpCode & TDFT_RPCODE_ERROR_CLASS) != 0;
    if (callback != nullptr)
      callback(value, this, failed ? TDFT_STREAM_FAILED : TDFT_STREAM_COMPLETE, rpCode, nullptr, 0, nullptr, 0);
    return;
  }
  TdftLockHold hold(m_streamLock);
  if (!m_target.IsOpen()) return;
  if (rpCode != TDFT_RPCODE_SUCCESS) {
    m_target.Discard();
    return;
  }
  const DWORD committed = m_target.Commit(m_info);
  if (committed != ERROR_SUCCESS) RecordRpCode(TdftRpCodeFromWin32Error(committed));
}
