// The job of the peer's short requests: query info (5), make folder (9), delete (10), move (11)
// and copy (12). It acts on its own thread and sends one response; only query info carries a
// payload (a TDFT_STRING).
#pragma once

#include "tdft_job_request.h"
#include "tdft_slave_session.h"

class CTdftSlaveGeneralSession : public CTdftSlaveSession {
 public:
  CTdftSlaveGeneralSession() = default;

 protected:
  // A malformed request is refused with 137; otherwise the thread starts (136 when it cannot).
  BYTE Prepare() override;
  void JobBody() override;

 private:
  BYTE QueryInfo();
  BYTE Act();

  TdftGeneralRequest m_parsed;
};
