#include "tdft_slave_session.h"

#include <cstring>

#include <windows.h>

#include "kq_thread.h"

namespace {

constexpr ULONGLONG kParameterHighHalf = 0xFFFFFFFF00000000ull;

bool IsSet(const volatile LONG& flag) { return InterlockedCompareExchange(const_cast<volatile LONG*>(&flag), 0, 0) != 0; }

}  // namespace

BYTE CTdftSlaveSession::Store(CTdftSlaveSession* job, CTdftSlaveSession** slot, ITdftConnectionContext* connection,
                              const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                              ULONG size2) {
  if (job == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
  const BYTE rpCode = job->Init(connection, header, data1, size1, data2, size2);
  if (TdftIsErrorRpCode(rpCode)) {
    job->Release();
    return rpCode;
  }
  *slot = job;  // the construction reference becomes the slot's
  return rpCode;
}

CTdftSlaveSession::CTdftSlaveSession() : KQC_Unknown(nullptr) { InitializeCriticalSection(&m_jobLock); }

CTdftSlaveSession::~CTdftSlaveSession() {
  CTdftSlaveSession::Uninit();
  DeleteCriticalSection(&m_jobLock);
}

// The job thread runs the derived class's JobBody: it is stopped before any derived part goes.
void CTdftSlaveSession::FinalRelease() {
  StopJob();
  KQC_Unknown::FinalRelease();
}

HRESULT CTdftSlaveSession::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftJob)) return GetInterface(static_cast<ITdftJob*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftSessionContext)) return GetInterface(static_cast<ITdftSessionContext*>(this), ppv);
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

BYTE CTdftSlaveSession::GetOperationCode() { return m_request.OperationCode; }

const void* CTdftSlaveSession::GetRequestData() { return m_requestData; }

ULONG CTdftSlaveSession::GetRequestDataSize() { return m_request.PayloadLength; }

HRESULT CTdftSlaveSession::CheckHeader(const TDFT_PACKET_HEADER* header) {
  if (header == nullptr) return E_FAIL;
  const bool same = (header->OperationCode & TDFT_OPCODE_MASK) == (m_request.OperationCode & TDFT_OPCODE_MASK) &&
                    header->Channel == m_request.Channel;
  return same ? S_OK : E_FAIL;
}

HRESULT CTdftSlaveSession::Receive(const TDFT_PACKET_HEADER* header, const void*, ULONG, const void*, ULONG) {
  return header == nullptr ? TDFT_RPCODE_INVALID_PARAMETER : TDFT_RPCODE_NOT_IMPLEMENTED;
}

BYTE CTdftSlaveSession::GetChannel() { return m_request.Channel; }

HRESULT CTdftSlaveSession::End() {
  if (InterlockedExchange(&m_beginRaised, 0) != 0) RaiseJobEvent(TDFT_EVENT_JOB_END);
  return S_OK;
}

HRESULT CTdftSlaveSession::Cancel() {
  InterlockedExchange(&m_cancelRequested, 1);
  return S_OK;
}

void CTdftSlaveSession::RequestStop() {
  InterlockedExchange(&m_letGo, 1);
  InterlockedExchange(&m_running, 0);
  if (m_jobEvent != nullptr) SetEvent(m_jobEvent);
}

bool CTdftSlaveSession::HasStopped() const {
  return m_thread == nullptr || WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0;
}

// The job's sends are refused first; the pointers go once its thread has ended and no program
// thread is inside Reply.
void CTdftSlaveSession::Detach() {
  InterlockedExchange(&m_letGo, 1);
  StopJob();
  JobLockHold hold(m_jobLock);
  m_connection = nullptr;
  m_transmitter = nullptr;
  m_callback = nullptr;
}

BYTE CTdftSlaveSession::Init(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header, const void* data1,
                             ULONG size1, const void* data2, ULONG size2) {
  if (connection == nullptr || header == nullptr) return TDFT_RPCODE_INVALID_PARAMETER;
  m_connection = connection;
  void* transmitter = nullptr;
  void* callback = nullptr;
  const bool found = SUCCEEDED(connection->QueryInterface(IID_ITdftTransmitter, &transmitter)) &&
                     SUCCEEDED(connection->QueryInterface(IID_ITdftResponseCallback, &callback));
  // Both are the link's, which outlives its connections and their jobs: kept without references.
  if (transmitter != nullptr) static_cast<ITdftTransmitter*>(transmitter)->Release();
  if (callback != nullptr) static_cast<ITdftResponseCallback*>(callback)->Release();
  m_transmitter = static_cast<ITdftTransmitter*>(transmitter);
  m_callback = static_cast<ITdftResponseCallback*>(callback);
  BYTE rpCode = found ? CopyRequest(header, data1, size1, data2, size2) : TDFT_RPCODE_NO_INTERFACE;
  if (!TdftIsErrorRpCode(rpCode)) rpCode = Prepare();
  if (TdftIsErrorRpCode(rpCode)) {
    m_response.RpCode = rpCode;
    m_response.PayloadLength = 0;
    Uninit();
    return rpCode;
  }
  RaiseBeginWhenAsked();
  return rpCode;
}

// The payload pieces must add up to the header's length: the copy never reads or writes past
// either.
BYTE CTdftSlaveSession::CopyRequest(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) {
  m_request = *header;
  m_response = *header;
  m_response.OperationCode = static_cast<BYTE>(header->OperationCode | TDFT_OP_RESPONSE);
  m_response.RpCode = TDFT_RPCODE_NOT_IMPLEMENTED;
  m_response.Parameter = header->Parameter & kParameterHighHalf;
  m_response.PayloadLength = 0;
  const ULONGLONG pieces = static_cast<ULONGLONG>(size1) + size2;
  if (pieces != header->PayloadLength || (size1 != 0 && data1 == nullptr) || (size2 != 0 && data2 == nullptr)) {
    return TDFT_RPCODE_INVALID_PARAMETER;
  }
  if (header->PayloadLength == 0) return TDFT_RPCODE_SUCCESS;
  m_requestData = new (std::nothrow) BYTE[header->PayloadLength];
  if (m_requestData == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
  if (size1 != 0) std::memcpy(m_requestData, data1, size1);
  if (size2 != 0) std::memcpy(m_requestData + size1, data2, size2);
  return TDFT_RPCODE_SUCCESS;
}

void CTdftSlaveSession::RaiseBeginWhenAsked() {
  ITdftSlaveConnection* slave = nullptr;
  if (FAILED(m_connection->QueryInterface(IID_ITdftSlaveConnection, reinterpret_cast<void**>(&slave)))) return;
  const ULONG mask = slave->GetJobNotifyMask();
  slave->Release();
  if ((mask & (1u << (m_request.OperationCode & TDFT_OPCODE_MASK))) == 0) return;
  InterlockedExchange(&m_beginRaised, 1);
  RaiseJobEvent(TDFT_EVENT_JOB_BEGIN);
}

void CTdftSlaveSession::RaiseJobEvent(ULONG event) {
  if (m_callback == nullptr) return;
  AddRef();
  m_callback->Notify(event, static_cast<ITdftJob*>(this));
  Release();
}

void CTdftSlaveSession::Uninit() {
  StopJob();
  delete[] m_requestData;
  m_requestData = nullptr;
  delete[] m_reply;
  m_reply = nullptr;
  m_connection = nullptr;
  m_transmitter = nullptr;
  m_callback = nullptr;
}

DWORD WINAPI CTdftSlaveSession::JobThread(LPVOID parameter) {
  static_cast<CTdftSlaveSession*>(parameter)->JobBody();
  return 0;
}

HRESULT CTdftSlaveSession::StartJob() {
  m_jobEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_jobEvent != nullptr) {
    InterlockedExchange(&m_running, 1);
    m_thread = KqCreateThread(&CTdftSlaveSession::JobThread, this, nullptr);
  }
  if (m_thread != nullptr) return S_OK;
  m_response.RpCode = TDFT_RPCODE_OUT_OF_MEMORY;
  StopJob();
  return E_OUTOFMEMORY;
}

void CTdftSlaveSession::StopJob() {
  InterlockedExchange(&m_running, 0);
  if (m_jobEvent == nullptr) return;
  SetEvent(m_jobEvent);
  if (m_thread != nullptr) {
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  CloseHandle(m_jobEvent);
  m_jobEvent = nullptr;
}

HRESULT CTdftSlaveSession::SendResponse(const void* payload) { return m_sender.SendPacket(&m_response, payload, 1); }

HRESULT CTdftSlaveSession::LetGoCheckedSender::QueryInterface(REFIID riid, void** ppv) {
  return m_owner->QueryInterface(riid, ppv);
}

ULONG CTdftSlaveSession::LetGoCheckedSender::AddRef() { return m_owner->AddRef(); }

ULONG CTdftSlaveSession::LetGoCheckedSender::Release() { return m_owner->Release(); }

// The transmitter cannot go while the job lock is held (Detach forgets it under that lock).
HRESULT CTdftSlaveSession::LetGoCheckedSender::Lock() {
  EnterCriticalSection(&m_owner->m_jobLock);
  if (m_owner->m_transmitter != nullptr) m_owner->m_transmitter->Lock();
  return S_OK;
}

HRESULT CTdftSlaveSession::LetGoCheckedSender::Unlock() {
  if (m_owner->m_transmitter != nullptr) m_owner->m_transmitter->Unlock();
  LeaveCriticalSection(&m_owner->m_jobLock);
  return S_OK;
}

// The let-go flag is read under the transmitter lock, where a packet's place on the link is
// decided: once the slave connection has let go of the job, no packet of the job follows any
// packet sent after that (the next exchange on the channel among them). Releasing the job never
// waits for a send.
HRESULT CTdftSlaveSession::LetGoCheckedSender::SendPacket(TDFT_PACKET_HEADER* header, const void* payload,
                                                          ULONG lock) {
  if (lock != 0) Lock();
  ITdftTransmitter* transmitter = m_owner->m_transmitter;
  const HRESULT hr =
      transmitter == nullptr || IsSet(m_owner->m_letGo) ? E_FAIL : transmitter->SendPacket(header, payload, 0);
  if (lock != 0) Unlock();
  return hr;
}

bool CTdftSlaveSession::IsRunning() const { return IsSet(m_running); }

bool CTdftSlaveSession::IsCancelRequested() const { return IsSet(m_cancelRequested); }
