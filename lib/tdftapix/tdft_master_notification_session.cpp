#include "tdft_master_notification_session.h"

#include <cstring>
#include <new>

namespace {

const TdftSessionRegistration kNotificationSession(TDFT_OP_NOTIFICATION, &CTdftMasterNotificationSession::Create);

}  // namespace

HRESULT CTdftMasterNotificationSession::Create(ITdftSession** session, ITdftConnectionContext* connection,
                                               const TDFT_PACKET_HEADER* header, const void* payload, ULONG size,
                                               const TdftCopyArguments*) {
  return CreateSession(session, new (std::nothrow) CTdftMasterNotificationSession(),
                       [&](CTdftMasterNotificationSession* created) {
                         return created->Init(connection, header, payload, size);
                       });
}

HRESULT CTdftMasterNotificationSession::Init(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                                             const void* payload, ULONG size) {
  if (payload == nullptr || size == 0) return E_INVALIDARG;
  return CTdftMasterMiscellaneaSession::Init(connection, header, payload, size);
}

// Notifications carry no payload: only the header is kept, and the block never claims more.
bool CTdftMasterNotificationSession::StoreResponse(const TDFT_PACKET_HEADER* header, const void*, ULONG,
                                                   const void*, ULONG) {
  EnterCriticalSection(&m_dataLock);
  const bool kept = EnsureResponseBlock(TDFT_HEADER_SIZE);
  if (kept) {
    std::memcpy(ResponseBlock(), header, TDFT_HEADER_SIZE);
    ResponseHeader()->PayloadLength = 0;
  }
  LeaveCriticalSection(&m_dataLock);
  return kept;
}
