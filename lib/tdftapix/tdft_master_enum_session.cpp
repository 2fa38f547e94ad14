#include "tdft_master_enum_session.h"

#include <cstring>
#include <new>

#include "tdft_enum_list.h"

namespace {

const TdftSessionRegistration kEnumSession(TDFT_OP_ENUM, &CTdftMasterEnumSession::Create);

// The first `bytes` of a payload that may come in two pieces.
void CopyHead(void* head, size_t bytes, const void* data1, ULONG size1, const void* data2) {
  const size_t first = size1 < bytes ? size1 : bytes;
  if (first != 0) std::memcpy(head, data1, first);
  if (first < bytes) std::memcpy(static_cast<BYTE*>(head) + first, data2, bytes - first);
}

}  // namespace

HRESULT CTdftMasterEnumSession::Create(ITdftSession** session, ITdftConnectionContext* connection,
                                       const TDFT_PACKET_HEADER* header, const void* payload, ULONG size,
                                       const TdftCopyArguments*) {
  return CreateSession(session, new (std::nothrow) CTdftMasterEnumSession(), [&](CTdftMasterEnumSession* created) {
    return created->Init(connection, header, payload, size);
  });
}

HRESULT CTdftMasterEnumSession::Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                        const void* data2, ULONG size2) {
  if (header == nullptr || !PiecesMatch(header, data1, size1, data2, size2)) return TDFT_RPCODE_INVALID_PARAMETER;
  SetRpCode(header->RpCode);
  if (TdftIsErrorRpCode(header->RpCode)) {
    StoreHeaderOnly(header);
    Complete();
    return TDFT_RPCODE_SUCCESS;
  }
  if (header->Parameter == 0) {
    if (ExpectedParameter() != -1) return TDFT_RPCODE_SUCCESS;
    SetExpectedParameter(0);
    const BYTE taken = TakeFirstPiece(header, data1, size1, data2, size2);
    if (taken != TDFT_RPCODE_SUCCESS) return taken;
  } else {
    if (header->Parameter != static_cast<ULONGLONG>(ExpectedParameter()) || m_received >= m_total) {
      return TDFT_RPCODE_SUCCESS;
    }
    if (header->PayloadLength > m_total - m_received) return EndWith(header, TDFT_RPCODE_INVALID_PARAMETER);
    Append(data1, size1, data2, size2);
  }
  SetExpectedParameter(static_cast<LONG>(header->Parameter + 1));
  if (m_received >= m_total) Complete();
  return TDFT_RPCODE_SUCCESS;
}

BYTE CTdftMasterEnumSession::TakeFirstPiece(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                            const void* data2, ULONG size2) {
  if (header->PayloadLength < sizeof(TDFT_ENUM_LIST_HEAD)) return EndWith(header, TDFT_RPCODE_INVALID_PARAMETER);
  TDFT_ENUM_LIST_HEAD head;
  CopyHead(&head, sizeof(head), data1, size1, data2);
  // Checked before the addition: an entry-byte count near the top cannot wrap the size.
  if (head.EntryBytes > TDFT_ENUM_LIST_MAX_BYTES - sizeof(TDFT_ENUM_LIST_HEAD)) {
    return EndWith(header, TDFT_RPCODE_INVALID_PARAMETER);
  }
  const ULONGLONG total = head.EntryBytes + sizeof(TDFT_ENUM_LIST_HEAD);
  if (header->PayloadLength > total) return EndWith(header, TDFT_RPCODE_INVALID_PARAMETER);
  EnterCriticalSection(&m_dataLock);
  FreeResponse();
  const bool kept = EnsureResponseBlock(TDFT_HEADER_SIZE + total);
  if (kept) std::memcpy(ResponseBlock(), header, TDFT_HEADER_SIZE);
  LeaveCriticalSection(&m_dataLock);
  if (!kept) return TDFT_RPCODE_OUT_OF_MEMORY;  // nothing to join the pieces in: the piece is ignored
  m_total = total;
  m_received = 0;
  Append(data1, size1, data2, size2);
  return TDFT_RPCODE_SUCCESS;
}

void CTdftMasterEnumSession::Append(const void* data1, ULONG size1, const void* data2, ULONG size2) {
  EnterCriticalSection(&m_dataLock);
  BYTE* at = ResponseBlock() + TDFT_HEADER_SIZE + m_received;
  if (size1 != 0) std::memcpy(at, data1, size1);
  if (size2 != 0) std::memcpy(at + size1, data2, size2);
  LeaveCriticalSection(&m_dataLock);
  m_received += static_cast<ULONGLONG>(size1) + size2;
}

BYTE CTdftMasterEnumSession::EndWith(const TDFT_PACKET_HEADER* header, BYTE rpCode) {
  TDFT_PACKET_HEADER ended = *header;
  ended.RpCode = rpCode;
  SetRpCode(rpCode);
  StoreHeaderOnly(&ended);
  Complete();
  return rpCode;
}
