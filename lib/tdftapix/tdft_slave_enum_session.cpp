#include "tdft_slave_enum_session.h"

#include "tdft_enum_sender.h"
#include "tdft_folder_listing.h"
#include "tdft_job_factory.h"
#include "tdft_job_request.h"
#include "tdft_rp_code.h"
#include "tdft_volume_listing.h"

namespace {

const TdftJobRegistration kEnumJob(TDFT_OP_ENUM, &CTdftSlaveSession::Create<CTdftSlaveEnumSession>);

}  // namespace

BYTE CTdftSlaveEnumSession::Prepare() {
  const BYTE parsed = TdftParseFolderRequest(m_requestData, m_request.PayloadLength, m_folder);
  if (parsed != TDFT_RPCODE_SUCCESS) return parsed;
  return SUCCEEDED(StartJob()) ? TDFT_RPCODE_SUCCESS : TDFT_RPCODE_OUT_OF_MEMORY;
}

void CTdftSlaveEnumSession::JobBody() {
  m_response.Parameter = 0;
  m_response.PayloadLength = 0;
  m_response.RpCode = m_folder.empty() ? TdftListVolumes(m_list) : TdftListFolder(m_folder, m_list);
  if (!IsRunning()) return;
  if (m_response.RpCode != TDFT_RPCODE_SUCCESS) {
    SendResponse(nullptr);
    return;
  }
  TdftSendEnumList(Sender(), m_response, m_list, [this] { return IsRunning(); });
}
