#include "tdft_slave_miscellanea_session.h"

#include <cstring>
#include <new>

#include "tdft_job_factory.h"
#include "tdft_packet_framing.h"
#include "tdft_rp_code.h"

namespace {

static_assert(TDFT_MISC_REPLY_MAX_DATA == TDFT_SMALLEST_RECEIVE_BUFFER - TDFT_HEADER_SIZE - TDFT_MISC_REPLY_HEAD,
              "a full reply fits the smallest receive buffer a peer may have");
static_assert(TDFT_SMALLEST_RECEIVE_BUFFER % TDFT_PACKET_UNIT == 0, "a full reply needs no pad past the buffer");
// The reply buffer is never smaller than this once allocated.
constexpr ULONG TDFT_MISC_REPLY_MIN_BUFFER = 0x400000;

const TdftJobRegistration kMiscellaneaJob(TDFT_OP_MISCELLANEA,
                                          &CTdftSlaveSession::Create<CTdftSlaveMiscellaneaSession>);

}  // namespace

HRESULT CTdftSlaveMiscellaneaSession::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftMiscellaneaJob)) return GetInterface(static_cast<ITdftMiscellaneaJob*>(this), ppv);
  return CTdftSlaveSession::NonDelegatingQueryInterface(riid, ppv);
}

BYTE CTdftSlaveMiscellaneaSession::Prepare() {
  if (m_requestData == nullptr || m_request.PayloadLength == 0) return TDFT_RPCODE_INVALID_PARAMETER;
  m_response.RpCode = TDFT_RPCODE_SUCCESS;
  m_response.PayloadLength = 0;
  SendResponse(nullptr);
  return TDFT_RPCODE_SUCCESS;
}

BYTE CTdftSlaveMiscellaneaSession::LockRequest() {
  JobLockHold hold(m_jobLock);
  return m_requestData != nullptr && m_request.PayloadLength != 0 ? m_requestData[0] : 0;
}

bool CTdftSlaveMiscellaneaSession::EnsureReplyBuffer(ULONG bytes) {
  const ULONG needed = bytes > TDFT_MISC_REPLY_MIN_BUFFER ? bytes : TDFT_MISC_REPLY_MIN_BUFFER;
  if (m_reply != nullptr && m_replyCapacity >= needed) return true;
  delete[] m_reply;
  m_reply = new (std::nothrow) BYTE[needed];
  m_replyCapacity = m_reply != nullptr ? needed : 0;
  return m_reply != nullptr;
}

HRESULT CTdftSlaveMiscellaneaSession::Reply(const void* data, ULONG size) {
  const ULONG length = data != nullptr ? size : 0;
  // The peer drops a packet longer than its receive buffer: data that could not arrive whole is
  // refused rather than reported as sent.
  if (length > TDFT_MISC_REPLY_MAX_DATA) return E_INVALIDARG;
  JobLockHold hold(m_jobLock);
  const ULONG payload = length + TDFT_MISC_REPLY_HEAD;
  if (!EnsureReplyBuffer(payload)) return E_OUTOFMEMORY;
  std::memset(m_reply, 0, TDFT_MISC_REPLY_HEAD);
  std::memcpy(m_reply, &length, sizeof(length));
  if (length != 0) std::memcpy(m_reply + TDFT_MISC_REPLY_HEAD, data, length);
  m_response.RpCode = TDFT_RPCODE_MORE;
  m_response.PayloadLength = payload;
  return SendResponse(m_reply);
}
