#include "tdft_slave_copy_from_session.h"

#include <cstring>
#include <new>

#include "tdft_copy_request.h"
#include "tdft_job_factory.h"
#include "tdft_long_path.h"
#include "tdft_rp_code.h"

namespace {

const TdftJobRegistration kCopyFromJob(TDFT_OP_COPY_FROM, &CTdftSlaveSession::Create<CTdftSlaveCopyFromSession>);

}  // namespace

CTdftSlaveCopyFromSession::~CTdftSlaveCopyFromSession() { m_source.Close(); }

void CTdftSlaveCopyFromSession::Uninit() {
  StopJob();
  m_source.Close();
  CTdftSlaveSession::Uninit();
}

BYTE CTdftSlaveCopyFromSession::Prepare() {
  if (m_requestData == nullptr) return TDFT_RPCODE_UNEXPECTED;
  TdftCopyFromRequest request;
  const BYTE parsed = TdftParseCopyFromRequest(m_requestData, m_request.PayloadLength, request);
  if (parsed != TDFT_RPCODE_SUCCESS) return parsed;
  m_reply = new (std::nothrow) BYTE[sizeof(TDFT_COPY_FROM_REPLY)]();
  if (m_reply == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
  TDFT_COPY_FROM_REPLY reply = {};
  const DWORD opened = m_source.Open(TdftFullPath(request.path).c_str(), request.limit, reply.Info);
  if (opened != ERROR_SUCCESS) return TdftRpCodeFromWin32Error(opened);
  reply.ChunkCount = TdftChunkCount(m_source.Size(), m_source.ChunkSize());
  std::memcpy(m_reply, &reply, sizeof(reply));
  m_response.RpCode = TDFT_RPCODE_SUCCESS;
  m_response.PayloadLength = sizeof(reply);
  if (FAILED(SendResponse(m_reply))) return TDFT_RPCODE_UNEXPECTED;
  if (m_source.Size() != 0 && FAILED(StartJob())) return TDFT_RPCODE_OUT_OF_MEMORY;
  return TDFT_RPCODE_SUCCESS;
}

// A send that fails (the link is going) ends the sending too: nothing more would arrive.
void CTdftSlaveCopyFromSession::JobBody() {
  TDFT_PACKET_HEADER header = m_response;
  header.RpCode = TDFT_RPCODE_SUCCESS;
  while (IsRunning() && m_source.Remaining() != 0) {
    ++header.Parameter;
    const BYTE* data = nullptr;
    ULONG size = 0;
    if (!m_source.Next(&data, &size)) {
      header.RpCode = TDFT_RPCODE_FAIL;
      header.PayloadLength = 0;
      Sender()->SendPacket(&header, nullptr, 1);
      break;
    }
    header.PayloadLength = size;
    if (FAILED(Sender()->SendPacket(&header, data, 1))) break;
  }
  m_source.Close();
}
