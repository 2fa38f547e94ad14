#include "tdft_slave_general_session.h"

#include <cstring>
#include <new>

#include "tdft_enum_list.h"
#include "tdft_file_operations.h"
#include "tdft_job_factory.h"
#include "tdft_query_info.h"
#include "tdft_rp_code.h"
#include "tdft_tree_delete.h"

namespace {

using GeneralJob = CTdftSlaveGeneralSession;
const TdftJobRegistration kQueryInfoJob(TDFT_OP_QUERY_INFO, &CTdftSlaveSession::Create<GeneralJob>);
const TdftJobRegistration kMakeFolderJob(TDFT_OP_MAKE_FOLDER, &CTdftSlaveSession::Create<GeneralJob>);
const TdftJobRegistration kDeleteJob(TDFT_OP_DELETE, &CTdftSlaveSession::Create<GeneralJob>);
const TdftJobRegistration kMoveJob(TDFT_OP_MOVE, &CTdftSlaveSession::Create<GeneralJob>);
const TdftJobRegistration kCopyJob(TDFT_OP_COPY, &CTdftSlaveSession::Create<GeneralJob>);

// The TDFT_STRING reply: a u16 byte length in an 8-byte field, then the text.
constexpr ULONG kStringHead = 8;
constexpr ULONG kReplyBytes = kStringHead + TDFT_PATH_CHARS * sizeof(WCHAR);

}  // namespace

BYTE CTdftSlaveGeneralSession::Prepare() {
  const BYTE parsed = TdftParseGeneralRequest(static_cast<BYTE>(m_request.OperationCode & TDFT_OPCODE_MASK),
                                              m_requestData, m_request.PayloadLength, m_parsed);
  if (parsed != TDFT_RPCODE_SUCCESS) return parsed;
  return SUCCEEDED(StartJob()) ? TDFT_RPCODE_SUCCESS : TDFT_RPCODE_OUT_OF_MEMORY;
}

BYTE CTdftSlaveGeneralSession::QueryInfo() {
  m_reply = new (std::nothrow) BYTE[kReplyBytes]();
  if (m_reply == nullptr) return TDFT_RPCODE_OUT_OF_MEMORY;
  WCHAR text[TDFT_PATH_CHARS];
  const BYTE result = TdftQueryInfoText(m_parsed.selector, m_callback, text);
  if (result != TDFT_RPCODE_SUCCESS) return result;
  const size_t chars = std::char_traits<WCHAR>::length(text);
  const USHORT bytes = static_cast<USHORT>(TdftNameBytes(chars));
  std::memcpy(m_reply, &bytes, sizeof(bytes));
  std::memcpy(m_reply + kStringHead, text, chars * sizeof(WCHAR));
  m_response.PayloadLength = kStringHead + bytes;
  return result;
}

BYTE CTdftSlaveGeneralSession::Act() {
  switch (m_request.OperationCode & TDFT_OPCODE_MASK) {
    case TDFT_OP_QUERY_INFO: return QueryInfo();
    case TDFT_OP_MAKE_FOLDER: return TdftMakeFolder(m_parsed.path.c_str());
    case TDFT_OP_DELETE: return TdftDeletePath(m_parsed.path.c_str(), m_parsed.flags, [this] { return IsRunning(); });
    case TDFT_OP_MOVE: return TdftMovePath(m_parsed.path.c_str(), m_parsed.target.c_str());
    case TDFT_OP_COPY: return TdftCopyPath(m_parsed.path.c_str(), m_parsed.target.c_str());
    default: return TDFT_RPCODE_NOT_IMPLEMENTED;
  }
}

void CTdftSlaveGeneralSession::JobBody() {
  m_response.PayloadLength = 0;
  m_response.RpCode = Act();
  if (!IsRunning()) return;
  SendResponse(m_response.PayloadLength != 0 ? m_reply : nullptr);
}
