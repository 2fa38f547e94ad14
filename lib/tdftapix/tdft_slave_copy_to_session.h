// The job of the peer's copy-to request (14): this computer writes the file sent to it. The file
// is created and the request accepted at once (RpCode 0, no payload); the data packets that
// follow on the channel are written in order of arrival on the link's thread. Once the announced
// size is in, the file gets the sender's times and attributes; the last packet (RpCode 3) brings
// the final answer, with that packet's parameter.
//
// A file that is not complete is never left behind: a failed write, data beyond the announced
// size (142), the sender's failure code, an end before all data, a cancel or the job's end remove
// it, and a file being replaced stays as it was (tdft_copy_file.h). A packet after a failure is
// ignored.
#pragma once

#include "tdft_copy_file.h"
#include "tdft_slave_session.h"

class CTdftSlaveCopyToSession : public CTdftSlaveSession {
 public:
  CTdftSlaveCopyToSession() = default;

  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) override;
  HRESULT STDMETHODCALLTYPE Cancel() override;

 protected:
  ~CTdftSlaveCopyToSession() override;

  // A malformed request is refused with 137, a file that cannot be created with its mapped
  // RpCode (141 when the existing file is open elsewhere).
  BYTE Prepare() override;
  void Uninit() override;

 private:
  // The RpCode of one data packet; the file is finished when the announced size is reached.
  BYTE TakeData(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2, ULONG size2);
  BYTE Write(const void* data, ULONG size);
  // The announced size in and no failure: the file is committed, else removed. Only while open.
  void Finish();

  TdftCopyTarget m_target;
  TDFT_FILE_INFO m_info = {};
  ULONGLONG m_written = 0;
};
