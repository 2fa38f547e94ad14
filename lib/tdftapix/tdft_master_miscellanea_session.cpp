#include "tdft_master_miscellanea_session.h"

#include <cstring>
#include <new>

#include "tdft_lock_hold.h"
#include "tdft_miscellanea_job.h"
#include "tdft_rp_code.h"

namespace {

const TdftSessionRegistration kMiscellaneaSession(TDFT_OP_MISCELLANEA, &CTdftMasterMiscellaneaSession::Create);

// A TDFT_MISC_REPLY whose data length fits its payload (both pieces).
bool ReplyFits(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2) {
  if (header->PayloadLength < TDFT_MISC_REPLY_HEAD) return false;
  BYTE length[sizeof(ULONG)];
  for (ULONG i = 0; i < sizeof(length); ++i) {
    length[i] = i < size1 ? static_cast<const BYTE*>(data1)[i] : static_cast<const BYTE*>(data2)[i - size1];
  }
  ULONG dataLength = 0;
  std::memcpy(&dataLength, length, sizeof(dataLength));
  return dataLength <= header->PayloadLength - TDFT_MISC_REPLY_HEAD;
}

}  // namespace

HRESULT CTdftMasterMiscellaneaSession::Create(ITdftSession** session, ITdftConnectionContext* connection,
                                              const TDFT_PACKET_HEADER* header, const void* payload, ULONG size,
                                              const TdftCopyArguments*) {
  return CreateSession(session, new (std::nothrow) CTdftMasterMiscellaneaSession(),
                       [&](CTdftMasterMiscellaneaSession* created) {
                         return created->Init(connection, header, payload, size);
                       });
}

HRESULT CTdftMasterMiscellaneaSession::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                               const void* data2, ULONG size2) {
  if (header == nullptr || !PiecesMatch(header, data1, size1, data2, size2)) return TDFT_RPCODE_INVALID_PARAMETER;
  if (!StoreResponse(header, data1, size1, data2, size2)) return TDFT_RPCODE_INVALID_PARAMETER;
  SetRpCode(header->RpCode);
  if (header->RpCode == TDFT_RPCODE_MORE) {
    RaiseEvent(TDFT_EVENT_SESSION_DATA);
  } else if (header->RpCode != TDFT_RPCODE_SUCCESS) {
    Complete();
  }
  return TDFT_RPCODE_SUCCESS;
}

CTdftMasterMiscellaneaSession::~CTdftMasterMiscellaneaSession() { FreeSetAsideBlock(); }

// The channel goes first (in the base's steps), so no reply can arrive while the blocks go.
void CTdftMasterMiscellaneaSession::Uninit() {
  CTdftMasterSession::Uninit();
  TdftLockHold hold(m_dataLock);
  FreeSetAsideBlock();
  m_currentHandedOut = false;
}

const void* CTdftMasterMiscellaneaSession::GetResponseData() {
  TdftLockHold hold(m_dataLock);
  FreeSetAsideBlock();
  m_currentHandedOut = ResponseBlock() != nullptr;
  return m_currentHandedOut ? ResponseBlock() + TDFT_HEADER_SIZE : nullptr;
}

bool CTdftMasterMiscellaneaSession::StoreResponse(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                                  const void* data2, ULONG size2) {
  if (header->RpCode == TDFT_RPCODE_MORE && !ReplyFits(header, data1, size1, data2)) return false;
  TdftLockHold hold(m_dataLock);
  SetAsideHandedOutBlock();
  const bool kept = EnsureResponseBlock(static_cast<ULONGLONG>(TDFT_HEADER_SIZE) + header->PayloadLength);
  if (kept) CopyResponse(header, data1, size1, data2, size2);
  return kept;
}

// At most one block is set aside: the getter that handed out the current block freed the one
// set aside before it.
void CTdftMasterMiscellaneaSession::SetAsideHandedOutBlock() {
  if (!m_currentHandedOut) return;
  FreeSetAsideBlock();
  m_setAside = TakeResponseBlock();
  m_currentHandedOut = false;
}

void CTdftMasterMiscellaneaSession::FreeSetAsideBlock() {
  delete[] m_setAside;
  m_setAside = nullptr;
}
