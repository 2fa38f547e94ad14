#include "tdft_packet_scheduler.h"

#include <cstring>
#include <new>

#include <windows.h>

#include "kq_thread.h"

namespace {

constexpr DWORD kBackPressureStepMs = 4;
constexpr DWORD kDispatcherWaitMs = 200;

}  // namespace

HRESULT TdftDeliverUnit(ITdftPacketScheduler* scheduler, ITdftSocket* socket, const void* unit, ULONG size) {
  if (unit == nullptr || size <= TDFT_HEADER_SIZE) return S_OK;
  scheduler->Enqueue(socket, unit, size);
  return S_OK;
}

HRESULT CTdftPacketScheduler::Create(ITdftPacketScheduler** scheduler, IUnknown* outer, ITdftReceiver* receiver) {
  if (scheduler == nullptr) return E_INVALIDARG;
  *scheduler = nullptr;
  if (receiver == nullptr) return E_INVALIDARG;
  return KqCreateObject(new (std::nothrow) CTdftPacketScheduler(outer, receiver), IID_ITdftPacketScheduler,
                        reinterpret_cast<void**>(scheduler), [](CTdftPacketScheduler* s) { return s->Initialize(); });
}

CTdftPacketScheduler::CTdftPacketScheduler(IUnknown* outer, ITdftReceiver* receiver)
    : KQC_Unknown(outer), m_receiver(receiver) {
  InitializeCriticalSection(&m_threadLock);
  InitializeCriticalSection(&m_queueLock);
  InitializeListHead(&m_pool);
  InitializeListHead(&m_queue);
}

HRESULT CTdftPacketScheduler::Initialize() {
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_dataEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return m_stopEvent != nullptr && m_dataEvent != nullptr ? S_OK : E_OUTOFMEMORY;
}

CTdftPacketScheduler::~CTdftPacketScheduler() {
  StopDispatcher();
  if (m_thread != nullptr) CloseHandle(m_thread);  // destroyed on the dispatcher thread, which ends now
  DropQueued();
  while (!IsListEmpty(&m_pool)) {
    PacketRecord* record = CONTAINING_RECORD(RemoveHeadList(&m_pool), PacketRecord, poolLinks);
    delete[] record->buffer;
    delete record;
  }
  if (m_stopEvent != nullptr) CloseHandle(m_stopEvent);
  if (m_dataEvent != nullptr) CloseHandle(m_dataEvent);
  DeleteCriticalSection(&m_queueLock);
  DeleteCriticalSection(&m_threadLock);
}

HRESULT CTdftPacketScheduler::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv != nullptr && IsEqualGUID(riid, IID_ITdftPacketScheduler)) {
    return GetInterface(static_cast<ITdftPacketScheduler*>(this), ppv);
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

LONG CTdftPacketScheduler::QueuedPackets() const {
  return __atomic_load_n(&m_queued, __ATOMIC_ACQUIRE);
}

HRESULT CTdftPacketScheduler::Enqueue(ITdftSocket* socket, const void* unit, ULONG size) {
  if (socket == nullptr || unit == nullptr) return E_INVALIDARG;
  if (size < TDFT_HEADER_SIZE) return E_INVALIDARG;
  TDFT_PACKET_HEADER header;
  std::memcpy(&header, unit, sizeof(header));
  if (FAILED(m_receiver->CheckHeader(&header))) return E_FAIL;
  const ULONGLONG total = TdftPacketLength(header);
  // A unit holding more than its packet, or a packet no buffer can hold, is not a packet start.
  if (total > 0xFFFFFFFFull || size > total) return E_FAIL;

  PacketRecord* record = TakeRecord();
  if (record == nullptr) return E_OUTOFMEMORY;
  if (record->buffer == nullptr || record->capacity < total) {
    delete[] record->buffer;
    record->capacity = 0;
    record->buffer = new (std::nothrow) BYTE[total];
    if (record->buffer == nullptr) {
      ReturnRecord(record);
      return E_OUTOFMEMORY;
    }
    record->capacity = static_cast<ULONG>(total);
  }
  std::memcpy(record->buffer, unit, size);
  if (!ReadRest(socket, record, size, static_cast<ULONG>(total), header.PadLength != 0)) {
    ReturnRecord(record);
    return E_FAIL;
  }

  EnterCriticalSection(&m_queueLock);
  InsertTailList(&m_queue, &record->queueLinks);
  InterlockedIncrement(&m_queued);
  LeaveCriticalSection(&m_queueLock);
  SetEvent(m_dataEvent);

  while (QueuedPackets() >= kMaxQueued) {
    if (WaitForSingleObject(m_stopEvent, kBackPressureStepMs) != WAIT_TIMEOUT) break;
  }
  return S_OK;
}

// Reads the packet's bytes after the first `have`: a padded packet's last unit on its own, as the
// sender wrote it. False when any read comes back short.
bool CTdftPacketScheduler::ReadRest(ITdftSocket* socket, PacketRecord* record, ULONG have, ULONG total,
                                    bool padded) {
  ULONG at = have;
  ULONG remaining = total - have;
  if (remaining == 0) return true;
  if (padded && remaining > TDFT_PACKET_UNIT) {
    const ULONG head = remaining - TDFT_PACKET_UNIT;
    if (socket->Read(record->buffer + at, head) != head) return false;
    at += head;
    remaining = TDFT_PACKET_UNIT;
  }
  return socket->Read(record->buffer + at, remaining) == remaining;
}

CTdftPacketScheduler::PacketRecord* CTdftPacketScheduler::TakeRecord() {
  EnterCriticalSection(&m_queueLock);
  PacketRecord* record = nullptr;
  if (!IsListEmpty(&m_pool)) record = CONTAINING_RECORD(RemoveHeadList(&m_pool), PacketRecord, poolLinks);
  LeaveCriticalSection(&m_queueLock);
  if (record == nullptr) record = new (std::nothrow) PacketRecord{};
  return record;
}

void CTdftPacketScheduler::ReturnRecord(PacketRecord* record) {
  EnterCriticalSection(&m_queueLock);
  InsertTailList(&m_pool, &record->poolLinks);
  LeaveCriticalSection(&m_queueLock);
}

CTdftPacketScheduler::PacketRecord* CTdftPacketScheduler::TakeQueued() {
  EnterCriticalSection(&m_queueLock);
  PacketRecord* record = nullptr;
  if (!IsListEmpty(&m_queue)) {
    record = CONTAINING_RECORD(RemoveHeadList(&m_queue), PacketRecord, queueLinks);
    InterlockedDecrement(&m_queued);
  }
  LeaveCriticalSection(&m_queueLock);
  return record;
}

void CTdftPacketScheduler::DropQueued() {
  while (PacketRecord* record = TakeQueued()) ReturnRecord(record);
}

HRESULT CTdftPacketScheduler::Start() {
  EnterCriticalSection(&m_threadLock);
  HRESULT hr = S_OK;
  if (m_thread != nullptr && m_threadId == GetCurrentThreadId()) {
    // A receiver starting the dispatcher it stopped: this thread goes on dispatching.
    ResetEvent(m_stopEvent);
    InterlockedExchange(&m_running, 1);
  } else if (m_thread != nullptr && InterlockedExchangeAdd(&m_running, 0) == 0) {
    JoinDispatcher();  // stopped by its receiver and still on its way out: never two dispatchers
  }
  if (m_thread == nullptr) {
    if (m_stopEvent == nullptr || m_dataEvent == nullptr) {
      hr = E_FAIL;
    } else {
      ResetEvent(m_stopEvent);
      ResetEvent(m_dataEvent);
      InterlockedExchange(&m_running, 1);
      m_thread = KqCreateThread(DispatcherThread, this, &m_threadId);
      if (m_thread == nullptr) {
        InterlockedExchange(&m_running, 0);
        hr = E_OUTOFMEMORY;
      }
    }
  }
  LeaveCriticalSection(&m_threadLock);
  return hr;
}

HRESULT CTdftPacketScheduler::Stop() {
  StopDispatcher();
  DropQueued();
  return S_OK;
}

// The stop event with the dispatcher still running tells it to empty the queue and end.
HRESULT CTdftPacketScheduler::Finish() {
  EnterCriticalSection(&m_threadLock);
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  if (m_thread != nullptr && m_threadId != GetCurrentThreadId()) JoinDispatcher();
  InterlockedExchange(&m_running, 0);
  LeaveCriticalSection(&m_threadLock);
  DropQueued();
  return S_OK;
}

// A stop from a receiver (on the dispatcher thread itself) does not wait for its own thread,
// which ends when the receiver returns; the thread stays known, so that a later Start or stop
// from another thread waits for it to be gone.
void CTdftPacketScheduler::StopDispatcher() {
  EnterCriticalSection(&m_threadLock);
  InterlockedExchange(&m_running, 0);
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  if (m_thread != nullptr && m_threadId != GetCurrentThreadId()) JoinDispatcher();
  LeaveCriticalSection(&m_threadLock);
}

void CTdftPacketScheduler::JoinDispatcher() {
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
  m_threadId = 0;
}

DWORD WINAPI CTdftPacketScheduler::DispatcherThread(LPVOID parameter) {
  static_cast<CTdftPacketScheduler*>(parameter)->DispatchLoop();
  return 0;
}

// Every packet that waits is handed on at each wake-up, oldest first. Stopped while still running
// (a finish), the dispatcher empties the queue once more before it ends.
void CTdftPacketScheduler::DispatchLoop() {
  const HANDLE events[2] = {m_stopEvent, m_dataEvent};
  for (;;) {
    if (!DispatchQueued()) return;
    if (InterlockedExchangeAdd(&m_running, 0) == 0) return;
    if (WaitForMultipleObjects(2, events, FALSE, kDispatcherWaitMs) == WAIT_OBJECT_0) {
      DispatchQueued();
      return;
    }
  }
}

bool CTdftPacketScheduler::DispatchQueued() {
  while (InterlockedExchangeAdd(&m_running, 0) != 0) {
    PacketRecord* record = TakeQueued();
    if (record == nullptr) break;
    const TDFT_PACKET_HEADER* header = reinterpret_cast<const TDFT_PACKET_HEADER*>(record->buffer);
    const ULONG length = header->PayloadLength;
    // The receiver may drop the last outside reference: the scheduler then goes away here, on
    // its own thread, once the record is back in the pool.
    AddRef();
    m_receiver->Receive(header, length != 0 ? record->buffer + TDFT_HEADER_SIZE : nullptr, length, nullptr, 0);
    ReturnRecord(record);
    if (Release() == 0) return false;
  }
  return true;
}
