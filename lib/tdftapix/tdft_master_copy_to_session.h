// The copy of one local file to a path on the peer (TDFT_OP_COPY_TO).
//
// Invoke sends the request (the file's record, the option and the peer's path) and waits up to
// 10 s for the peer's first answer: RPC_E_TIMEOUT when none comes, the peer's refusal as an
// HRESULT. The sender thread starts as soon as the request has gone, so that its start overlaps
// the answer's trip, and sends nothing unless the answer accepts; after a failed Invoke it has
// ended. Accepted, the sender streams the file in 4 MiB chunks numbered from 0, the last with
// RpCode 3, back to back; a chunk the file no longer holds goes as RpCode 133 without data. The
// peer's final answer (or an error from it at any time) ends the session; a peer that gives no
// final answer has the sender end it after the last chunk. Cancel stops the sender, which then
// marks the end with an empty RpCode 3 packet, and tells the peer with the cancel packet; the
// peer removes its partial file. A cancel before the first answer goes at once, and an
// acceptance after it still has the sender send its end marker, after the cancel.
//
// The sender is stopped without waiting by a response of the peer (which arrives under the
// connection's lock) and by Cancel: it ends by itself, sending the cancel packet after its last
// packet when one was asked for meanwhile. It is waited for only when the session goes.
#pragma once

#include <atomic>

#include "tdft_copy_file.h"
#include "tdft_copy_session.h"
#include "tdft_master_session.h"

// How long Invoke waits for the peer's first answer.
constexpr DWORD TDFT_COPY_TO_ANSWER_WAIT_MS = 10000;

class CTdftMasterCopyToSession : public CTdftMasterSession, public ITdftSessionProgressive {
 public:
  // The factory of TDFT_OP_COPY_TO: `copy` names the local file, the peer's path, the option and
  // whether the peer answers the last chunk. E_INVALIDARG without either path; a local file that
  // cannot be opened gives its mapped HRESULT (TdftCopyHresultFromWin32Error).
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE Invoke() override;
  HRESULT STDMETHODCALLTYPE Cancel() override;
  ULONGLONG STDMETHODCALLTYPE GetTotalSize() override;
  ULONGLONG STDMETHODCALLTYPE GetTransferredSize() override;

  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override;

 protected:
  CTdftMasterCopyToSession();
  ~CTdftMasterCopyToSession() override;
  void Uninit() override;
  void Complete() override;
  void SendCancel() override;
  // The sender uses the transmitter outside the session's locks: it is stopped and waited for
  // before the link is forgotten, and Invoke starts none afterwards.
  void Detach() override;

 private:
  HRESULT Open(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header, const WCHAR* localPath,
               const WCHAR* remotePath, ULONG option, BYTE peerFinal);
  // The result of the first answer's wait and RpCode.
  HRESULT AwaitFirstAnswer();
  // The sender thread, waiting to be let go; E_OUTOFMEMORY when it cannot start.
  HRESULT StartWaitingSender();
  // The answer accepted: the sender goes. E_FAIL when the link went meanwhile.
  HRESULT Accept();
  static DWORD WINAPI SenderThread(LPVOID parameter);
  void Send();
  // Sends the chunks while not stopped; true when the last chunk or the failure packet went out.
  bool SendChunks(TDFT_PACKET_HEADER& header);
  void LeaveSender();
  // Tells the sender to stop; waits for it only when `wait` and not on the sender itself.
  void StopSender(bool wait);
  // Lets a waiting sender go unaccepted and waits for it (not on the sender itself).
  void JoinSender();
  void CloseFile();

  CRITICAL_SECTION m_fileLock;
  CRITICAL_SECTION m_threadLock;
  TdftCopySource m_source;
  TDFT_PACKET_HEADER m_chunkHeader = {};
  std::atomic<ULONGLONG> m_sent{0};
  ULONGLONG m_fileSize = 0;
  HANDLE m_firstAnswer = nullptr;
  HANDLE m_senderGo = nullptr;  // manual-reset: the sender is let go, accepted or to end
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  bool m_peerFinal = false;
  bool m_senderRunning = false;     // under the thread lock: let go accepted, not yet left
  bool m_senderLetGo = false;       // under the thread lock
  bool m_cancelAfterSender = false;  // under the thread lock
  bool m_detached = false;           // under the thread lock
  std::atomic<bool> m_accepted{false};
  std::atomic<bool> m_stop{false};
};
