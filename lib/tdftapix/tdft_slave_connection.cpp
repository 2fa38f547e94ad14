#include "tdft_slave_connection.h"

#include <new>

#include <windows.h>

#include "tdft_job_enumeration.h"
#include "tdft_job_factory.h"

namespace {

constexpr ULONGLONG kParameterHighHalf = 0xFFFFFFFF00000000ull;

enum class Handler { kNone, kPayload, kCopyTo, kPlain };

Handler HandlerOf(BYTE operationCode) {
  switch (operationCode) {
    case TDFT_OP_QUERY_INFO:
    case TDFT_OP_ENUM:
    case TDFT_OP_MAKE_FOLDER:
    case TDFT_OP_DELETE:
    case TDFT_OP_MOVE:
    case TDFT_OP_COPY:
    case TDFT_OP_COPY_FROM:
      return Handler::kPayload;
    case TDFT_OP_COPY_TO:
      return Handler::kCopyTo;
    case TDFT_OP_NOTIFICATION:
    case TDFT_OP_MISCELLANEA:
      return Handler::kPlain;
    default:
      return Handler::kNone;
  }
}

}  // namespace

HRESULT CTdftSlaveConnection::Create(ITdftConnection** connection, IUnknown* outer, ITdftResponseCallback* link,
                                     BYTE connectionIndex) {
  if (connection == nullptr) return E_INVALIDARG;
  return KqCreateObject(new (std::nothrow) CTdftSlaveConnection(outer), IID_ITdftConnection,
                        reinterpret_cast<void**>(connection), [&](CTdftSlaveConnection* slave) {
                          return slave->InitializeChannels(link, connectionIndex, 0, TDFT_CHANNEL_COUNT - 1);
                        });
}

CTdftSlaveConnection::CTdftSlaveConnection(IUnknown* outer) : CTdftConnection(outer, TDFT_CONNECTION_SLAVE) {}

CTdftSlaveConnection::~CTdftSlaveConnection() { ReleaseAllChannels(); }

HRESULT CTdftSlaveConnection::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftSlaveConnection) || IsEqualGUID(riid, IID_ITdftConnection)) {
    return GetInterface(static_cast<ITdftSlaveConnection*>(this), ppv);
  }
  return CTdftConnection::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftSlaveConnection::CheckHeader(const TDFT_PACKET_HEADER* header) {
  return header == nullptr ? E_INVALIDARG : S_OK;
}

ULONG CTdftSlaveConnection::GetConnectionType() { return TDFT_CONNECTION_SLAVE; }

ULONG CTdftSlaveConnection::GetJobNotifyMask() {
  return static_cast<ULONG>(InterlockedCompareExchange(&m_notifyMask, 0, 0));
}

HRESULT CTdftSlaveConnection::SetJobNotifyMask(ULONG mask) {
  InterlockedExchange(&m_notifyMask, static_cast<LONG>(mask));
  return S_OK;
}

HRESULT CTdftSlaveConnection::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                      const void* data2, ULONG size2) {
  if (header == nullptr || header->Magic != TDFT_PACKET_MAGIC || header->ConnectionIndex != ConnectionIndex()) {
    return TDFT_RPCODE_INVALID_PARAMETER;
  }
  // Held while job events run: a client may drop the link's last reference in one.
  AddRef();
  ReleaseFinishedJobs();
  const BYTE operationCode = header->OperationCode;
  BYTE rpCode = TDFT_RPCODE_SUCCESS;
  if ((operationCode & TDFT_OP_CANCEL) != 0) {
    if (header->Channel < TDFT_CHANNEL_COUNT) ReleaseJob(header->Channel, true, nullptr);
  } else if ((operationCode & TDFT_OP_RESPONSE) == 0) {
    rpCode = header->Channel < TDFT_CHANNEL_COUNT ? Dispatch(header, data1, size1, data2, size2)
                                                  : TDFT_RPCODE_INVALID_PARAMETER;
    if (TdftIsErrorRpCode(rpCode)) Answer(header, rpCode);
  }
  Release();
  return rpCode;
}

BYTE CTdftSlaveConnection::Dispatch(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) {
  switch (HandlerOf(header->OperationCode)) {
    case Handler::kPayload:
      return HandlePayloadRequest(header, data1, size1, data2, size2);
    case Handler::kCopyTo:
      return HandleCopyTo(header, data1, size1, data2, size2);
    case Handler::kPlain:
      return CreateJob(header, data1, size1, data2, size2);
    case Handler::kNone:
      break;
  }
  return TDFT_RPCODE_NOT_IMPLEMENTED;
}

BYTE CTdftSlaveConnection::HandlePayloadRequest(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                                const void* data2, ULONG size2) {
  if (header->PayloadLength == 0) return TDFT_RPCODE_INVALID_PARAMETER;
  CTdftSlaveSession* job = JobOn(header->Channel);
  if (job != nullptr) return PassToJob(job, header, data1, size1, data2, size2);
  return CreateJob(header, data1, size1, data2, size2);
}

// Data chunks of a copy-to reach its job here; a new copy-to starts with parameter 0.
BYTE CTdftSlaveConnection::HandleCopyTo(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                        const void* data2, ULONG size2) {
  CTdftSlaveSession* job = JobOn(header->Channel);
  if (job != nullptr) return PassToJob(job, header, data1, size1, data2, size2);
  if (header->PayloadLength == 0) return TDFT_RPCODE_INVALID_PARAMETER;
  if (header->Parameter != 0) return TDFT_RPCODE_FAIL;
  return CreateJob(header, data1, size1, data2, size2);
}

BYTE CTdftSlaveConnection::PassToJob(CTdftSlaveSession* job, const TDFT_PACKET_HEADER* header, const void* data1,
                                     ULONG size1, const void* data2, ULONG size2) {
  BYTE rpCode = TDFT_RPCODE_FAIL;
  if (SUCCEEDED(job->CheckHeader(header))) {
    rpCode = static_cast<BYTE>(job->Receive(header, data1, size1, data2, size2));
  }
  job->Release();
  return rpCode;
}

BYTE CTdftSlaveConnection::CreateJob(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                     const void* data2, ULONG size2) {
  const PFN_TDFT_JOB_FACTORY factory = TdftJobFactory(header->OperationCode);
  if (factory == nullptr) return TDFT_RPCODE_NOT_IMPLEMENTED;
  if (!Claim(header->Channel)) return TDFT_RPCODE_FAIL;
  // Only this thread makes jobs, so the load can only fall between the check and the count.
  EnterCriticalSection(&m_connectionLock);
  const bool within = WithinPeerLimits(header->PayloadLength);
  LeaveCriticalSection(&m_connectionLock);
  if (!within) {
    ReleaseJob(header->Channel, false, nullptr);
    return TDFT_RPCODE_OUT_OF_MEMORY;
  }
  CTdftSlaveSession* job = nullptr;
  const BYTE rpCode =
      factory(&job, static_cast<ITdftConnectionContext*>(this), header, data1, size1, data2, size2);
  if (TdftIsErrorRpCode(rpCode) || job == nullptr) {
    ReleaseJob(header->Channel, false, nullptr);
    return rpCode;
  }
  EnterCriticalSection(&m_connectionLock);
  m_jobs[header->Channel] = job;
  CountJob(job);
  LeaveCriticalSection(&m_connectionLock);
  return rpCode;
}

bool CTdftSlaveConnection::WithinPeerLimits(ULONG requestBytes) const {
  return m_load.liveJobs < m_limits.maxLiveJobs &&
         m_load.heldRequestBytes + requestBytes <= m_limits.maxHeldRequestBytes;
}

void CTdftSlaveConnection::CountJob(CTdftSlaveSession* job) {
  ++m_load.liveJobs;
  m_load.heldRequestBytes += job->GetRequestDataSize();
}

void CTdftSlaveConnection::UncountJob(CTdftSlaveSession* job) {
  --m_load.liveJobs;
  m_load.heldRequestBytes -= job->GetRequestDataSize();
}

void CTdftSlaveConnection::LetGo(CTdftSlaveSession* job) {
  EnterCriticalSection(&m_connectionLock);
  UncountJob(job);
  LeaveCriticalSection(&m_connectionLock);
  job->Release();
}

TdftPeerLoad CTdftSlaveConnection::PeerLoad() {
  ReleaseFinishedJobs();
  EnterCriticalSection(&m_connectionLock);
  const TdftPeerLoad load = m_load;
  LeaveCriticalSection(&m_connectionLock);
  return load;
}

void CTdftSlaveConnection::Answer(const TDFT_PACKET_HEADER* request, BYTE rpCode) {
  if (Transmitter() == nullptr) return;
  TDFT_PACKET_HEADER answer = *request;
  answer.OperationCode = static_cast<BYTE>(request->OperationCode | TDFT_OP_RESPONSE);
  answer.RpCode = rpCode;
  answer.PayloadLength = 0;
  answer.Parameter = request->Parameter & kParameterHighHalf;
  Transmitter()->SendPacket(&answer, nullptr, 1);
}

CTdftSlaveSession* CTdftSlaveConnection::JobOn(BYTE channel) {
  EnterCriticalSection(&m_connectionLock);
  CTdftSlaveSession* job = m_jobs[channel];
  if (job != nullptr) job->AddRef();
  LeaveCriticalSection(&m_connectionLock);
  return job;
}

bool CTdftSlaveConnection::Claim(BYTE channel) {
  EnterCriticalSection(&m_connectionLock);
  const bool free = m_claimed[channel] == 0;
  if (free) m_claimed[channel] = 1;
  LeaveCriticalSection(&m_connectionLock);
  return free;
}

// The slot is emptied under the lock; the job is cancelled, ended and told to stop after the lock
// is left, so the client's job-end event never runs under the connection lock.
void CTdftSlaveConnection::ReleaseJob(BYTE channel, bool cancel, ITdftSessionContext* only) {
  EnterCriticalSection(&m_connectionLock);
  CTdftSlaveSession* job = m_jobs[channel];
  const bool release = m_claimed[channel] != 0 && (only == nullptr || static_cast<ITdftSessionContext*>(job) == only);
  if (release) {
    m_jobs[channel] = nullptr;
    m_claimed[channel] = 0;
  }
  LeaveCriticalSection(&m_connectionLock);
  if (!release || job == nullptr) return;
  if (cancel) job->Cancel();
  job->End();
  job->RequestStop();
  Retire(job);
}

void CTdftSlaveConnection::HandBackSessionChannel(BYTE channel, ITdftSessionContext* session) {
  if (channel < TDFT_CHANNEL_COUNT && session != nullptr) ReleaseJob(channel, false, session);
}

void CTdftSlaveConnection::Retire(CTdftSlaveSession* job) {
  if (job->HasStopped()) {
    LetGo(job);
    return;
  }
  EnterCriticalSection(&m_connectionLock);
  job->m_nextRetired = m_retired;
  m_retired = job;
  LeaveCriticalSection(&m_connectionLock);
}

void CTdftSlaveConnection::ReleaseFinishedJobs() {
  CTdftSlaveSession* finished = nullptr;
  EnterCriticalSection(&m_connectionLock);
  for (CTdftSlaveSession** link = &m_retired; *link != nullptr;) {
    CTdftSlaveSession* job = *link;
    if (job->HasStopped()) {
      *link = job->m_nextRetired;
      job->m_nextRetired = finished;
      finished = job;
    } else {
      link = &job->m_nextRetired;
    }
  }
  LeaveCriticalSection(&m_connectionLock);
  while (finished != nullptr) {
    CTdftSlaveSession* job = finished;
    finished = job->m_nextRetired;
    LetGo(job);
  }
}

void CTdftSlaveConnection::ReleaseAllChannels() {
  CTdftSlaveSession* jobs[TDFT_CHANNEL_COUNT] = {};
  EnterCriticalSection(&m_connectionLock);
  for (ULONG channel = 0; channel < TDFT_CHANNEL_COUNT; ++channel) {
    jobs[channel] = m_jobs[channel];
    m_jobs[channel] = nullptr;
    m_claimed[channel] = 0;
  }
  CTdftSlaveSession* retired = m_retired;
  m_retired = nullptr;
  LeaveCriticalSection(&m_connectionLock);
  for (CTdftSlaveSession* job : jobs) {
    if (job == nullptr) continue;
    job->Detach();
    LetGo(job);
  }
  while (retired != nullptr) {
    CTdftSlaveSession* job = retired;
    retired = job->m_nextRetired;
    job->Detach();
    LetGo(job);
  }
}

HRESULT CTdftSlaveConnection::EnumerateJobs(ITdftJobEnumeration** jobs, ULONG opcodeMask) {
  if (jobs == nullptr) return E_POINTER;
  ITdftJob* matching[TDFT_CHANNEL_COUNT] = {};
  ULONG count = 0;
  EnterCriticalSection(&m_connectionLock);
  for (CTdftSlaveSession* job : m_jobs) {
    if (job != nullptr && (opcodeMask & (1u << (job->GetOperationCode() & TDFT_OPCODE_MASK))) != 0) {
      matching[count++] = static_cast<ITdftJob*>(job);
    }
  }
  const HRESULT hr = CTdftJobEnumeration::Create(jobs, matching, count);
  LeaveCriticalSection(&m_connectionLock);
  return hr;
}
