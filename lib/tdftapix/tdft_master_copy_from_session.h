// The copy of one file of the peer to this computer (TDFT_OP_COPY_FROM): into a local file, or
// without a local path into the client's stream callback (ITdftStreamingSession).
//
// The peer's first response carries its TDFT_COPY_FROM_REPLY (parameter 0); its data responses
// follow numbered from 1, each in order. The session ends when the announced size is in, or at
// the first error, the peer's or its own (129 out of order, 142 more data than announced, a write
// error): the peer is told with the cancel packet, and a local file that did not get every byte
// is removed. A file being replaced stays as it was until the copy is complete
// (tdft_copy_file.h). A session released before its end, or whose link goes first, removes its
// file; a streaming session's callback then hears FAILED, once.
#pragma once

#include <atomic>
#include <string>

#include "tdft_copy_file.h"
#include "tdft_copy_session.h"
#include "tdft_master_session.h"

class CTdftMasterCopyFromSession : public CTdftMasterSession,
                                   public ITdftStreamingSession,
                                   public ITdftSessionProgressive {
 public:
  // The factory of TDFT_OP_COPY_FROM: `copy` names the peer's file, the local path and the flags
  // (TDFT_COPY_OVERWRITE, TDFT_COPY_FORCE). E_INVALIDARG without a peer path; a local file that
  // cannot be created gives its mapped HRESULT (TdftCopyHresultFromWin32Error).
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  void* STDMETHODCALLTYPE GetContext() override { return CTdftMasterSession::GetContext(); }
  void STDMETHODCALLTYPE SetContext(void* context) override { CTdftMasterSession::SetContext(context); }
  const void* STDMETHODCALLTYPE GetRequestData() override { return CTdftMasterSession::GetRequestData(); }
  const void* STDMETHODCALLTYPE GetResponseData() override { return CTdftMasterSession::GetResponseData(); }
  BYTE STDMETHODCALLTYPE GetOperationCode() override { return CTdftMasterSession::GetOperationCode(); }
  BYTE STDMETHODCALLTYPE GetRpCode() override { return CTdftMasterSession::GetRpCode(); }
  HRESULT STDMETHODCALLTYPE Invoke() override { return CTdftMasterSession::Invoke(); }
  HRESULT STDMETHODCALLTYPE Cancel() override { return CTdftMasterSession::Cancel(); }

  // Stores both in streaming mode; does nothing otherwise.
  HRESULT STDMETHODCALLTYPE SetCallback(TdftStreamCallback callback, void* userValue) override;
  HRESULT STDMETHODCALLTYPE GetFileInfo(TDFT_FILE_INFO* info) override;
  ULONGLONG STDMETHODCALLTYPE GetTotalSize() override;
  ULONGLONG STDMETHODCALLTYPE GetTransferredSize() override;

  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override;

 protected:
  CTdftMasterCopyFromSession();
  ~CTdftMasterCopyFromSession() override;
  void Uninit() override;
  // A copy still running fails as a release midway does (its file removed, FAILED streamed).
  void Detach() override;

 private:
  HRESULT Open(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header, const WCHAR* remotePath,
               const WCHAR* localPath, ULONG flags);
  // The result of one response (0 or an error RpCode).
  BYTE Take(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2, ULONG size2);
  BYTE TakeReply(const TDFT_PACKET_HEADER* header, const BYTE* data1, ULONG size1, const BYTE* data2, ULONG size2);
  BYTE TakeData(ULONGLONG before, const void* data1, ULONG size1, const void* data2, ULONG size2);
  BYTE WriteToFile(const void* data, ULONG size);
  void Stream(ULONG event, ULONGLONG value, const void* data1, ULONG size1, const void* data2, ULONG size2);
  BYTE RecordedRpCode();
  // The end: the callback told, or the local file committed or removed. Runs its work once.
  void Finish();

  CRITICAL_SECTION m_streamLock;
  TdftCopyTarget m_target;
  TDFT_FILE_INFO m_info = {};
  std::atomic<ULONGLONG> m_received{0};
  std::atomic<bool> m_replied{false};
  std::atomic<bool> m_failed{false};
  TdftStreamCallback m_streamCallback = nullptr;
  void* m_streamValue = nullptr;
  bool m_streaming = false;
};
