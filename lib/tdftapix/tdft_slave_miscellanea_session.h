// The miscellanea job (TDFT_OP_MISCELLANEA): acknowledged at once, then silent until this
// computer's program sends through ITdftMiscellaneaJob::Reply, any number of times while the
// channel is open. No thread of its own: replies go out on the program's threads, serialised by
// the job lock.
#pragma once

#include "tdft_miscellanea_job.h"
#include "tdft_slave_session.h"

class CTdftSlaveMiscellaneaSession : public CTdftSlaveSession, public ITdftMiscellaneaJob {
 public:
  CTdftSlaveMiscellaneaSession() = default;

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  BYTE STDMETHODCALLTYPE GetOperationCode() override { return CTdftSlaveSession::GetOperationCode(); }
  const void* STDMETHODCALLTYPE GetRequestData() override { return CTdftSlaveSession::GetRequestData(); }
  ULONG STDMETHODCALLTYPE GetRequestDataSize() override { return CTdftSlaveSession::GetRequestDataSize(); }
  BYTE STDMETHODCALLTYPE LockRequest() override;
  HRESULT STDMETHODCALLTYPE Reply(const void* data, ULONG size) override;

 protected:
  // A request without its parameter is refused with 137; otherwise the acknowledgement (RpCode 0,
  // no payload) goes out at once.
  BYTE Prepare() override;

 private:
  // Under the job lock: a reply buffer of at least `bytes`.
  bool EnsureReplyBuffer(ULONG bytes);

  ULONG m_replyCapacity = 0;
};
