// The session of a miscellanea request (TDFT_OP_MISCELLANEA): a channel kept open to a job of the
// peer's program, which replies whenever it likes. The peer's acknowledgement (RpCode 0) raises
// nothing; every reply (RpCode 1, a TDFT_MISC_REPLY) raises TDFT_EVENT_SESSION_DATA and is what
// GetResponseData returns until the next one; any other RpCode ends the session. A reply whose
// data length runs past its payload is malformed and ignored.
//
// The replies arrive on the link's dispatcher thread while the client reads the last one on its
// own: the block GetResponseData hands out is never written or freed by a later reply. It stays as
// it is until the client calls GetResponseData again (taking the latest reply) or lets go of the
// session; a reply arriving meanwhile is kept in a block of its own.
#pragma once

#include "tdft_master_session.h"

class CTdftMasterMiscellaneaSession : public CTdftMasterSession {
 public:
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy);

  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override;
  // The latest reply; the block handed out before it is freed now, the client having moved on.
  const void* STDMETHODCALLTYPE GetResponseData() override;

 protected:
  CTdftMasterMiscellaneaSession() = default;
  ~CTdftMasterMiscellaneaSession() override;

  void Uninit() override;
  // Keeps the response for the getters; false when it is refused or cannot be kept.
  virtual bool StoreResponse(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                             ULONG size2);

 private:
  // Before a reply is stored: a block the client holds is set aside for it, and the reply goes
  // into a new one. Caller holds the data lock.
  void SetAsideHandedOutBlock();
  void FreeSetAsideBlock();

  BYTE* m_setAside = nullptr;       // the block the client was handed, replaced since
  bool m_currentHandedOut = false;  // the response block is the one the client was handed
};
