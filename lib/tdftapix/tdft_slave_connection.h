// The slave connection: carries out the peer's requests. Each request claims the channel the peer
// named and becomes a job (made by the opcode's registered factory, tdft_job_factory.h); later
// packets of the channel go to that job; refused and malformed requests are answered here; the
// peer's cancel ends the job on the channel. The client picks the opcodes whose jobs are announced
// with job events and takes snapshots of the running jobs.
//
// Channel slot and job: a slot holds one reference to its job (the rule is written down in
// tdft_slave_session.h). Releasing a job frees its channel at once and tells the job to stop; the
// reference is let go of only once the job's thread has ended (those jobs wait on a list, looked
// at as packets arrive), so a job still finishing never holds up the packets of the other
// channels. Channel numbers from packets are checked against the table before use.
//
// Peer limits (tdft_peer_limits.h, read when the connection is made): the live jobs (on channels,
// and released ones not yet let go of) and the request bytes they hold are counted; a request that
// would make a new job past either limit is answered 136 before any job is made.
#pragma once

#include "tdft_connection.h"
#include "tdft_peer_limits.h"
#include "tdft_slave_session.h"

// What the peer keeps alive on one slave connection.
struct TdftPeerLoad {
  ULONG liveJobs;
  ULONGLONG heldRequestBytes;
  bool operator==(const TdftPeerLoad&) const = default;
};

class CTdftSlaveConnection : public CTdftConnection, public ITdftSlaveConnection {
 public:
  // E_INVALIDARG for a null out pointer or link; E_OUTOFMEMORY.
  static HRESULT Create(ITdftConnection** connection, IUnknown* outer, ITdftResponseCallback* link,
                        BYTE connectionIndex);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE CheckHeader(const TDFT_PACKET_HEADER* header) override;
  // Always on the dispatcher thread.
  HRESULT STDMETHODCALLTYPE Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                    const void* data2, ULONG size2) override;

  ULONG STDMETHODCALLTYPE GetConnectionType() override;
  ULONG STDMETHODCALLTYPE GetJobNotifyMask() override;
  HRESULT STDMETHODCALLTYPE SetJobNotifyMask(ULONG mask) override;
  HRESULT STDMETHODCALLTYPE EnumerateJobs(ITdftJobEnumeration** jobs, ULONG opcodeMask) override;

  // Jobs still on channels, and released jobs still finishing, are stopped and let go of without
  // their end events.
  void ReleaseAllChannels() override;

  // The load once the released jobs whose threads have ended are let go of.
  TdftPeerLoad PeerLoad();

 protected:
  // A job hands back its own channel only.
  void HandBackSessionChannel(BYTE channel, ITdftSessionContext* session) override;

 private:
  explicit CTdftSlaveConnection(IUnknown* outer);
  ~CTdftSlaveConnection() override;

  BYTE Dispatch(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2, ULONG size2);
  BYTE HandlePayloadRequest(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                            ULONG size2);
  BYTE HandleCopyTo(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                    ULONG size2);
  // The packet for the job on its channel: 133 when the job refuses the header, else its RpCode.
  BYTE PassToJob(CTdftSlaveSession* job, const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                 const void* data2, ULONG size2);
  // Claims the channel and has the opcode's factory make the job; 130 without a factory, 133
  // for a busy channel, 136 past the peer limits; a refused request frees the channel again.
  BYTE CreateJob(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2, ULONG size2);
  void Answer(const TDFT_PACKET_HEADER* request, BYTE rpCode);

  // The job on a channel with one added reference, or null.
  CTdftSlaveSession* JobOn(BYTE channel);
  bool Claim(BYTE channel);
  // Frees a busy channel; its job (when `only` is null or is that job) is cancelled when asked,
  // ended, told to stop and retired.
  void ReleaseJob(BYTE channel, bool cancel, ITdftSessionContext* only);
  // Lets go of a released job at once when its thread has ended, else once it has.
  void Retire(CTdftSlaveSession* job);
  void ReleaseFinishedJobs();
  // Under the connection lock: a new job holding `requestBytes` stays within the peer limits.
  bool WithinPeerLimits(ULONG requestBytes) const;
  // Under the connection lock: the job joins or leaves the peer's load.
  void CountJob(CTdftSlaveSession* job);
  void UncountJob(CTdftSlaveSession* job);
  // The connection's reference to a job goes, and the job leaves the load.
  void LetGo(CTdftSlaveSession* job);

  CTdftSlaveSession* m_jobs[TDFT_CHANNEL_COUNT] = {};
  BYTE m_claimed[TDFT_CHANNEL_COUNT] = {};
  CTdftSlaveSession* m_retired = nullptr;
  volatile LONG m_notifyMask = 0;
  TdftPeerLimits m_limits = TdftCurrentPeerLimits();
  TdftPeerLoad m_load = {};  // under the connection lock
};
