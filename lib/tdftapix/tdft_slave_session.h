// The base of every slave job: one request of the peer carried out on this computer, on the
// channel the request named, usually on a thread of its own, answering on that channel.
//
// Channel slot and job (the rule the slave connection and every job follow): the slave
// connection's slot holds one reference to the job on it, taken when the job factory stores the
// job and given up only by the connection, under its lock, when the channel is released. A job
// refers to its connection, transmitter and link without references: the connection outlives
// every job it holds, and it waits for a released job's thread before that job is destroyed.
#pragma once

#include <new>

#include "tdft_api.h"
#include "tdft_connection.h"
#include "tdft_lock_hold.h"

class CTdftSlaveSession : public KQC_Unknown, public ITdftJob, public ITdftSessionContext {
 public:
  // The job factory of a job class (registered per opcode, tdft_job_factory.h): constructs the
  // job, runs Init and, when its RpCode is success class, stores the job in *slot with one
  // reference. Returns the RpCode: 137 for a null slot, 136 when the job cannot be made, the
  // error class when the job was not created (the slave connection answers it).
  template <typename Job>
  static BYTE Create(CTdftSlaveSession** slot, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                     const void* data1, ULONG size1, const void* data2, ULONG size2) {
    if (slot == nullptr) return TDFT_RPCODE_INVALID_PARAMETER;
    return Store(new (std::nothrow) Job(), slot, connection, header, data1, size1, data2, size2);
  }

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  void FinalRelease() override;

  BYTE STDMETHODCALLTYPE GetOperationCode() override;
  const void* STDMETHODCALLTYPE GetRequestData() override;
  ULONG STDMETHODCALLTYPE GetRequestDataSize() override;

  // S_OK when the opcode (low five bits) and the channel are the request's.
  HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* header) override;
  // A later packet on the job's channel; answers an RpCode: 137 for a null header, 130 (the job
  // takes no further packets) otherwise.
  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) override;
  BYTE STDMETHODCALLTYPE GetChannel() override;
  // Raises TDFT_EVENT_JOB_END once when the job raised TDFT_EVENT_JOB_BEGIN.
  HRESULT STDMETHODCALLTYPE End() override;
  // The peer cancelled the channel.
  HRESULT STDMETHODCALLTYPE Cancel() override;

  // Used by the slave connection when it lets go of the job: the job sends nothing more (the
  // peer may give the channel to a new exchange at once), its thread is told to stop without
  // waiting; HasStopped tells whether that thread has ended (true without a thread).
  void RequestStop();
  bool HasStopped() const;
  // The link is going: the job sends nothing more, its thread is stopped (waiting for it) and the
  // connection, the transmitter and the link are forgotten, so a job that a client still holds no
  // longer reaches them.
  void Detach();

 protected:
  CTdftSlaveSession();
  ~CTdftSlaveSession() override;

  // The request's checks and the job class's Prepare; the RpCode (bit 7 set: refused, undone).
  virtual BYTE Init(ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header, const void* data1,
                    ULONG size1, const void* data2, ULONG size2);
  virtual void Uninit();
  // The job class's work before the request is accepted: it may answer, start the thread or fail.
  virtual BYTE Prepare() = 0;
  // Starts the job thread that runs JobBody; E_OUTOFMEMORY (RpCode 136 in the response header).
  virtual HRESULT StartJob();
  // Stops the job thread and waits for it.
  virtual void StopJob();
  virtual void JobBody() {}

  // Holds the job lock for a scope (it is recursive: SendResponse may run inside).
  using JobLockHold = TdftLockHold;

  // The job's one send path, for every packet of the job: each goes out under the job lock and the
  // transmitter lock, and only while the job is the connection's. Once the job was let go of
  // (RequestStop, Detach), or without a transmitter, a send answers E_FAIL and sends nothing. Its
  // Lock and Unlock hold both locks across several sends (a list sent in pieces).
  ITdftTransmitter* Sender() { return &m_sender; }
  // The response header with `payload` (its PayloadLength bytes) through Sender.
  HRESULT SendResponse(const void* payload);
  bool IsRunning() const;
  bool IsCancelRequested() const;

  // Held across every send (the transmitter stays while it is used) and guards the miscellanea
  // reply buffer.
  CRITICAL_SECTION m_jobLock;
  ITdftConnectionContext* m_connection = nullptr;
  ITdftTransmitter* m_transmitter = nullptr;
  ITdftResponseCallback* m_callback = nullptr;
  TDFT_PACKET_HEADER m_request = {};
  TDFT_PACKET_HEADER m_response = {};
  BYTE* m_requestData = nullptr;
  BYTE* m_reply = nullptr;  // the payload of the job's response, freed with the job
  HANDLE m_jobEvent = nullptr;
  HANDLE m_thread = nullptr;

 private:
  static BYTE Store(CTdftSlaveSession* job, CTdftSlaveSession** slot, ITdftConnectionContext* connection,
                    const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                    ULONG size2);
  static DWORD WINAPI JobThread(LPVOID parameter);
  BYTE CopyRequest(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                   ULONG size2);
  void RaiseBeginWhenAsked();
  void RaiseJobEvent(ULONG event);

  // Sender: the link's transmitter behind the let-go check; its IUnknown slots are the job's.
  class LetGoCheckedSender final : public ITdftTransmitter {
   public:
    explicit LetGoCheckedSender(CTdftSlaveSession* owner) : m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Lock() override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE SendPacket(TDFT_PACKET_HEADER* header, const void* payload, ULONG lock) override;
    // Jobs send framed packets only.
    HRESULT STDMETHODCALLTYPE SendRaw(TDFT_PACKET_HEADER*, ULONG) override { return E_NOTIMPL; }

   private:
    CTdftSlaveSession* m_owner;
  };

  friend class CTdftSlaveConnection;
  LetGoCheckedSender m_sender{this};
  CTdftSlaveSession* m_nextRetired = nullptr;  // the slave connection's list of released jobs
  volatile LONG m_beginRaised = 0;
  volatile LONG m_running = 0;
  volatile LONG m_cancelRequested = 0;
  volatile LONG m_letGo = 0;  // the slave connection let go of the job: it sends nothing more
};
