// The listing job (TDFT_OP_ENUM): lists a local folder, or the volumes when the request's folder
// is empty, on its own thread and answers with the TDFT_ENUM_LIST in one or more pieces.
#pragma once

#include <string>

#include "tdft_enum_list.h"
#include "tdft_slave_session.h"

class CTdftSlaveEnumSession : public CTdftSlaveSession {
 public:
  CTdftSlaveEnumSession() = default;

 protected:
  // A malformed request is refused with 137; otherwise the thread starts (136 when it cannot).
  BYTE Prepare() override;
  void JobBody() override;

 private:
  std::u16string m_folder;  // empty: the volumes
  TdftEnumList m_list;
};
