// The job of the peer's copy-from request (13): this computer sends the file asked for. It
// answers with a TDFT_COPY_FROM_REPLY (the chunk count and the file's record, whose size is the
// number of bytes that follow) and sends the data from its thread in chunks numbered from 1, all
// with RpCode 0, without waiting for the peer between them. A chunk the file can no longer give
// (a failed or short read) is sent as RpCode 133 without data and ends the sending. An empty file
// starts no thread.
#pragma once

#include "tdft_copy_file.h"
#include "tdft_slave_session.h"

class CTdftSlaveCopyFromSession : public CTdftSlaveSession {
 public:
  CTdftSlaveCopyFromSession() = default;

 protected:
  ~CTdftSlaveCopyFromSession() override;

  // A malformed request is refused with 137; a file that cannot be opened with its mapped RpCode.
  BYTE Prepare() override;
  void JobBody() override;
  void Uninit() override;

 private:
  TdftCopySource m_source;
};
