// The queue of whole received packets and the dispatcher thread that hands each, in arrival order,
// to the link's receiver.
//
// The transport's reader calls Enqueue with the unit that starts a packet; Enqueue checks the
// header with the receiver, reads the rest of the packet from the transport and queues it. A unit
// whose header fails the check is dropped, so the stream resynchronises on the next unit that
// starts a valid packet; a packet whose rest arrives short is dropped. While 8 packets wait, the
// reader is held in Enqueue until the dispatcher takes one or the scheduler stops.
#pragma once

#include <windows.h>

#include "kq_unknown.h"
#include "tdft_packet_framing.h"

KQ_DEFINE_IID(IID_ITdftPacketScheduler, kTdftFamily, 0x1006);

struct ITdftPacketScheduler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Enqueue(ITdftSocket* socket, const void* unit, ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  // Stops the dispatcher and drops every queued packet; S_OK.
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // For a transport that has ended: the dispatcher hands on every packet queued before the end,
  // then stops; S_OK. A packet that arrived whole still counts (a bye just before the close).
  virtual HRESULT STDMETHODCALLTYPE Finish() = 0;

 protected:
  ~ITdftPacketScheduler() = default;
};

// What the link's OnData does with a unit from its transport: a unit too short for a header is
// ignored, any other is enqueued; S_OK either way, so that the reader goes on.
HRESULT TdftDeliverUnit(ITdftPacketScheduler* scheduler, ITdftSocket* socket, const void* unit, ULONG size);

class CTdftPacketScheduler : public KQC_Unknown, public ITdftPacketScheduler {
 public:
  static constexpr LONG kMaxQueued = 8;

  // E_INVALIDARG for a null out pointer or receiver; E_OUTOFMEMORY. The receiver is not
  // reference-counted: it must outlive the scheduler.
  static HRESULT Create(ITdftPacketScheduler** scheduler, IUnknown* outer, ITdftReceiver* receiver);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE Enqueue(ITdftSocket* socket, const void* unit, ULONG size) override;
  HRESULT STDMETHODCALLTYPE Start() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Finish() override;

  // Packets waiting for the dispatcher.
  LONG QueuedPackets() const;

 private:
  struct PacketRecord {
    LIST_ENTRY poolLinks;
    LIST_ENTRY queueLinks;
    BYTE* buffer;
    ULONG capacity;
  };

  CTdftPacketScheduler(IUnknown* outer, ITdftReceiver* receiver);
  ~CTdftPacketScheduler() override;
  HRESULT Initialize();
  PacketRecord* TakeRecord();
  void ReturnRecord(PacketRecord* record);
  bool ReadRest(ITdftSocket* socket, PacketRecord* record, ULONG have, ULONG total, bool padded);
  PacketRecord* TakeQueued();
  void DropQueued();
  void StopDispatcher();
  // Waits for the dispatcher thread and forgets it; under the thread lock, from another thread.
  void JoinDispatcher();
  void DispatchLoop();
  // Hands on every queued packet while the dispatcher runs; false when the scheduler's last
  // reference went meanwhile.
  bool DispatchQueued();
  static DWORD WINAPI DispatcherThread(LPVOID parameter);

  CRITICAL_SECTION m_threadLock;
  CRITICAL_SECTION m_queueLock;
  ITdftReceiver* m_receiver;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_dataEvent = nullptr;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  LIST_ENTRY m_pool;
  LIST_ENTRY m_queue;
  volatile LONG m_queued = 0;
  volatile LONG m_running = 0;
};
