// The session of a watch request (TDFT_OP_NOTIFICATION): the peer reports every change of the
// watched folder, or every volume arrival and removal, with a header-only response of RpCode 1,
// which raises TDFT_EVENT_SESSION_DATA; the session never ends on its own (an RpCode other than
// 0 and 1 ends it). The response block is the last response's header, with payload length 0.
#pragma once

#include "tdft_master_miscellanea_session.h"

class CTdftMasterNotificationSession : public CTdftMasterMiscellaneaSession {
 public:
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy);

 protected:
  // The request carries the folder (empty for the volumes): E_INVALIDARG without a payload.
  HRESULT Init(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header, const void* payload,
               ULONG size) override;
  bool StoreResponse(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                     ULONG size2) override;

 private:
  CTdftMasterNotificationSession() = default;
};
