// The session of a miscellanea request (TDFT_OP_MISCELLANEA): a channel kept open to a job of the
// peer's program, which replies whenever it likes. The peer's acknowledgement (RpCode 0) raises
// nothing; every reply (RpCode 1, a TDFT_MISC_REPLY) raises TDFT_EVENT_SESSION_DATA and is what
// GetResponseData returns until the next one; any other RpCode ends the session. A reply whose
// data length runs past its payload is malformed and ignored.
//
// The response block is replaced only by a larger response: a pointer from GetResponseData stays
// valid until then or until the session goes.
#pragma once

#include "lib/filetransfer/tdft_master_session.h"

class CTdftMasterMiscellaneaSession : public CTdftMasterSession {
 public:
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy);

  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override;

 protected:
  CTdftMasterMiscellaneaSession() = default;

  // Keeps the response for the getters; false when it is refused or cannot be kept.
  virtual bool StoreResponse(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                             ULONG size2);
};
