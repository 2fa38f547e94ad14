#include "tdft_slave_copy_to_session.h"

#include "tdft_copy_request.h"
#include "tdft_job_factory.h"
#include "tdft_rp_code.h"

namespace {

const TdftJobRegistration kCopyToJob(TDFT_OP_COPY_TO, &CTdftSlaveSession::Create<CTdftSlaveCopyToSession>);

}  // namespace

CTdftSlaveCopyToSession::~CTdftSlaveCopyToSession() { m_target.Discard(); }

void CTdftSlaveCopyToSession::Uninit() {
  m_target.Discard();
  CTdftSlaveSession::Uninit();
}

BYTE CTdftSlaveCopyToSession::Prepare() {
  if (m_requestData == nullptr) return TDFT_RPCODE_UNEXPECTED;
  TdftCopyToRequest request;
  const BYTE parsed = TdftParseCopyToRequest(m_requestData, m_request.PayloadLength, request);
  if (parsed != TDFT_RPCODE_SUCCESS) return parsed;
  m_info = request.info;
  const DWORD created = m_target.Create(request.path, request.option);
  if (created != ERROR_SUCCESS) return TdftRpCodeFromWin32Error(created);
  const ULONG first = m_request.PayloadLength - request.dataOffset;
  if (first > m_info.Size) return TDFT_RPCODE_BUFFER_OVERFLOW;
  if (first != 0) {
    const BYTE written = Write(m_requestData + request.dataOffset, first);
    if (written != TDFT_RPCODE_SUCCESS) return written;
  }
  m_response.RpCode = TDFT_RPCODE_SUCCESS;
  m_response.PayloadLength = 0;
  SendResponse(nullptr);
  return TDFT_RPCODE_SUCCESS;
}

// A failure of a data packet is answered by the slave connection with the RpCode returned; the
// last packet is answered here.
HRESULT CTdftSlaveCopyToSession::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                         const void* data2, ULONG size2) {
  if (TdftIsErrorRpCode(m_response.RpCode)) return TDFT_RPCODE_SUCCESS;
  if (header == nullptr || header->OperationCode != TDFT_OP_COPY_TO ||
      static_cast<ULONGLONG>(size1) + size2 != header->PayloadLength || (size1 != 0 && data1 == nullptr) ||
      (size2 != 0 && data2 == nullptr))
    return TDFT_RPCODE_INVALID_PARAMETER;
  const bool last = header->RpCode == TDFT_RPCODE_LAST_CHUNK;
  BYTE result = TDFT_RPCODE_SUCCESS;
  if (!last && TdftIsErrorRpCode(header->RpCode)) {
    result = header->RpCode;
  } else {
    result = TakeData(header, data1, size1, data2, size2);
  }
  if (TdftIsErrorRpCode(result)) {
    m_response.RpCode = result;
    Finish();
  }
  if (!last) return result;
  // An end before the announced size: the file goes and the answer says so.
  if (m_target.IsOpen() && m_written != m_info.Size && !TdftIsErrorRpCode(m_response.RpCode))
    m_response.RpCode = TDFT_RPCODE_ABORT;
  Finish();
  m_response.Parameter = header->Parameter;
  m_response.PayloadLength = 0;
  SendResponse(nullptr);
  return TDFT_RPCODE_SUCCESS;
}

BYTE CTdftSlaveCopyToSession::TakeData(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                       const void* data2, ULONG size2) {
  const ULONG payload = header->PayloadLength;
  const bool full = m_written >= m_info.Size;
  const ULONGLONG room = full ? 0 : m_info.Size - m_written;
  if (payload > room) return TDFT_RPCODE_BUFFER_OVERFLOW;
  if (!m_target.IsOpen()) return header->RpCode == TDFT_RPCODE_LAST_CHUNK ? TDFT_RPCODE_SUCCESS : TDFT_RPCODE_INVALID_HANDLE;
  if (full && header->RpCode != TDFT_RPCODE_LAST_CHUNK) return TDFT_RPCODE_BUFFER_OVERFLOW;
  BYTE result = size1 != 0 ? Write(data1, size1) : TDFT_RPCODE_SUCCESS;
  if (result == TDFT_RPCODE_SUCCESS && size2 != 0) result = Write(data2, size2);
  if (result != TDFT_RPCODE_SUCCESS) return result;
  if (m_written == m_info.Size) Finish();
  return m_response.RpCode;
}

BYTE CTdftSlaveCopyToSession::Write(const void* data, ULONG size) {
  const DWORD error = m_target.Write(data, size);
  if (error != ERROR_SUCCESS) return TdftRpCodeFromWin32Error(error);
  m_written += size;
  return TDFT_RPCODE_SUCCESS;
}

HRESULT CTdftSlaveCopyToSession::Cancel() {
  CTdftSlaveSession::Cancel();
  Finish();
  return S_OK;
}

void CTdftSlaveCopyToSession::Finish() {
  if (!m_target.IsOpen()) return;
  if (m_written != m_info.Size || TdftIsErrorRpCode(m_response.RpCode)) {
    m_target.Discard();
    return;
  }
  const DWORD committed = m_target.Commit(m_info);
  if (committed != ERROR_SUCCESS) m_response.RpCode = TdftRpCodeFromWin32Error(committed);
}
