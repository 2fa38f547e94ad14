#include "tdap_socket.h"

#include <cstring>
#include <new>

#include <strsafe.h>

#include "kq_thread.h"
#include "tdap_flag.h"
#include "tdap_library.h"
#include "tdap_socket_queue.h"

namespace {

using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);

constexpr LONG kDefaultWaitBulkTimeoutMs = -1;
constexpr LONG kDefaultCancelDelayMs = 250;
// A synchronous write must not hang its caller (the manager's watchdog runs on its window
// thread), so it takes this limit when the setting gives none.
constexpr DWORD kSynchronousWriteLimitMs = 5000;
constexpr DWORD kSendThreadPollMs = 100;

class CTandorSocket : public KQC_Unknown, public ITandorSocket {
 public:
  explicit CTandorSocket() : KQC_Unknown(nullptr) {
    for (CRITICAL_SECTION* lock : {&m_receiveLock, &m_ioControlLock, &m_queueLock, &m_stateLock}) {
      InitializeCriticalSection(lock);
    }
    m_sendLock = CreateMutexW(nullptr, FALSE, nullptr);
  }
  ~CTandorSocket() override {
    Uninit();
    for (CRITICAL_SECTION* lock : {&m_receiveLock, &m_ioControlLock, &m_queueLock, &m_stateLock}) {
      DeleteCriticalSection(lock);
    }
    if (m_sendLock != nullptr) CloseHandle(m_sendLock);
  }

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_ITandorSocket)) return GetInterface(static_cast<ITandorSocket*>(this), ppv);
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(const WCHAR* devicePath, const WCHAR* subPath, void* receiveBuffer, ULONG receiveChunk,
               ULONG sendChunk, ULONG messageSize);

  HRESULT STDMETHODCALLTYPE Start(ITandorSocketCallback* callback, bool withReceiver) override;
  void STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) override;
  ULONG STDMETHODCALLTYPE Send(const void* head, ULONG headSize, const void* data, ULONG dataSize,
                               BOOL synchronous) override;
  ULONG STDMETHODCALLTYPE Receive(void* buffer, ULONG size) override;

 private:
  void Uninit();
  HRESULT CreateEvents();
  void ReadSettings();
  bool CanTransfer(const void* buffer, ULONG size) const;
  ULONG ReadRaw(void* buffer, ULONG size, DWORD timeoutMs);
  ULONG WriteRaw(const void* buffer, ULONG size, DWORD timeoutMs);
  ULONG AwaitTransfer(OVERLAPPED* record, ULONG size, DWORD timeoutMs);
  void CancelTransfer(OVERLAPPED* record);
  // Writes `size` bytes in chunks of at most the send chunk; the count, 0 when a chunk was short.
  ULONG WriteChunks(const BYTE* bytes, ULONG size, DWORD timeoutMs);
  void ReportClose();
  void StopThread(HANDLE& thread, DWORD threadId);
  DWORD TransferTimeout() const;

  static DWORD WINAPI ReceiveThreadProc(LPVOID self);
  static DWORD WINAPI SendThreadProc(LPVOID self);
  void ReceiveThread();
  void SendThread();
  bool SendOneQueued();

  CRITICAL_SECTION m_receiveLock, m_ioControlLock, m_queueLock, m_stateLock;
  // The writes' turn, a mutex so that a synchronous write waits for it no longer than its limit:
  // a queued write held by the driver without a time-out would otherwise keep it forever.
  HANDLE m_sendLock = nullptr;
  ITandorSocketCallback* volatile m_callback = nullptr;
  WCHAR m_path[TDAP_PATH_CHARS] = {};
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_queueEvent = nullptr;
  HANDLE m_receiveThread = nullptr;
  HANDLE m_sendThread = nullptr;
  DWORD m_receiveThreadId = 0;
  DWORD m_sendThreadId = 0;
  TdapSocketQueue m_queue;
  BYTE* m_receiveBuffer = nullptr;
  ULONG m_messageSize = 0, m_receiveChunk = 0, m_sendChunk = 0;
  LONG m_waitBulkTimeoutMs = kDefaultWaitBulkTimeoutMs;
  LONG m_cancelDelayMs = kDefaultCancelDelayMs;
  OVERLAPPED m_ioControlRecord{}, m_readRecord{}, m_writeRecord{};
  volatile LONG m_running = 0;
  volatile LONG m_failed = 0;
};

HRESULT CTandorSocket::Init(const WCHAR* devicePath, const WCHAR* subPath, void* receiveBuffer, ULONG receiveChunk,
                            ULONG sendChunk, ULONG messageSize) {
  if (devicePath == nullptr || devicePath[0] == 0 || receiveBuffer == nullptr || receiveChunk == 0 ||
      sendChunk == 0 || messageSize == 0) {
    return E_INVALIDARG;
  }
  m_receiveBuffer = static_cast<BYTE*>(receiveBuffer);
  m_receiveChunk = receiveChunk;
  m_sendChunk = sendChunk;
  m_messageSize = messageSize;
  ReadSettings();
  // A path that does not fit is refused: a cut one could name another device or channel.
  const HRESULT composed = (subPath == nullptr || subPath[0] == 0)
                               ? StringCchCopyW(m_path, TDAP_PATH_CHARS, devicePath)
                               : StringCchPrintfW(m_path, TDAP_PATH_CHARS, u"%s\\%s", devicePath, subPath);
  if (FAILED(composed)) return E_INVALIDARG;
  HRESULT hr = CreateEvents();
  if (FAILED(hr)) return hr;
  m_handle = CreateFileW(m_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  return m_handle == INVALID_HANDLE_VALUE ? TDAP_E_NO_CHANNEL : S_OK;
}

void CTandorSocket::ReadSettings() {
  const WCHAR* settings = tdap::SettingsPath();
  if (settings[0] == 0) return;
  m_waitBulkTimeoutMs = static_cast<LONG>(GetPrivateProfileIntW(u"socket", u"WaitBulkTimeout", kDefaultWaitBulkTimeoutMs, settings));
  m_cancelDelayMs = static_cast<LONG>(GetPrivateProfileIntW(u"socket", u"CancelDelayTime", kDefaultCancelDelayMs, settings));
}

HRESULT CTandorSocket::CreateEvents() {
  for (OVERLAPPED* record : {&m_ioControlRecord, &m_readRecord, &m_writeRecord}) {
    record->hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (record->hEvent == nullptr) return E_OUTOFMEMORY;
  }
  m_queueEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return (m_queueEvent == nullptr || m_stopEvent == nullptr) ? E_OUTOFMEMORY : S_OK;
}

// Runs after a failed Init and again at destruction: everything is released once and cleared.
void CTandorSocket::Uninit() {
  Stop();
  EnterCriticalSection(&m_queueLock);
  m_queue.Drain();
  LeaveCriticalSection(&m_queueLock);
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  for (HANDLE* event : {&m_ioControlRecord.hEvent, &m_readRecord.hEvent, &m_writeRecord.hEvent, &m_queueEvent,
                        &m_stopEvent}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
}

DWORD CTandorSocket::TransferTimeout() const {
  return m_waitBulkTimeoutMs < 0 ? INFINITE : static_cast<DWORD>(m_waitBulkTimeoutMs);
}

bool CTandorSocket::CanTransfer(const void* buffer, ULONG size) const {
  return buffer != nullptr && size != 0 && !IsSet(m_failed) && IsSet(m_running) && m_handle != INVALID_HANDLE_VALUE;
}

ULONG CTandorSocket::ReadRaw(void* buffer, ULONG size, DWORD timeoutMs) {
  if (!CanTransfer(buffer, size)) return 0;
  m_readRecord.Offset = m_readRecord.OffsetHigh = 0;
  DWORD moved = 0;
  if (!ReadFile(m_handle, buffer, size, &moved, &m_readRecord) && GetLastError() != ERROR_IO_PENDING) {
    Set(m_failed, 1);  // refused at once: no completion will come
    return 0;
  }
  return AwaitTransfer(&m_readRecord, size, timeoutMs);
}

ULONG CTandorSocket::WriteRaw(const void* buffer, ULONG size, DWORD timeoutMs) {
  if (!CanTransfer(buffer, size)) return 0;
  m_writeRecord.Offset = m_writeRecord.OffsetHigh = 0;
  DWORD moved = 0;
  if (!WriteFile(m_handle, buffer, size, &moved, &m_writeRecord) && GetLastError() != ERROR_IO_PENDING) {
    Set(m_failed, 1);
    return 0;
  }
  return AwaitTransfer(&m_writeRecord, size, timeoutMs);
}

ULONG CTandorSocket::AwaitTransfer(OVERLAPPED* record, ULONG size, DWORD timeoutMs) {
  HANDLE waits[2] = {m_stopEvent, record->hEvent};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
  if (woke == WAIT_OBJECT_0 + 1) {
    DWORD moved = 0;
    if (!GetOverlappedResult(m_handle, record, &moved, TRUE)) moved = 0;
    if (moved < size) Set(m_failed, 1);
    return moved;
  }
  if (woke == WAIT_OBJECT_0) {
    Set(m_running, 0);
  } else if (woke == WAIT_TIMEOUT) {
    Set(m_failed, 1);
  }
  CancelTransfer(record);
  return 0;
}

// The transfer gets a moment to end on its own before it is cancelled; either way the driver has
// completed it when this returns.
void CTandorSocket::CancelTransfer(OVERLAPPED* record) {
  if (WaitForSingleObject(record->hEvent, static_cast<DWORD>(m_cancelDelayMs)) != WAIT_OBJECT_0) {
    if (CancelIoExFunction cancelEx = reinterpret_cast<CancelIoExFunction>(reinterpret_cast<void (*)()>(tdap::CancelIoExEntry()))) {
      cancelEx(m_handle, record);
    } else {
      CancelIo(m_handle);
    }
  }
  DWORD moved = 0;
  GetOverlappedResult(m_handle, record, &moved, TRUE);
}

ULONG CTandorSocket::WriteChunks(const BYTE* bytes, ULONG size, DWORD timeoutMs) {
  ULONG done = 0;
  while (done < size) {
    const ULONG chunk = size - done < m_sendChunk ? size - done : m_sendChunk;
    if (WriteRaw(bytes + done, chunk, timeoutMs) != chunk) return 0;
    done += chunk;
  }
  return done;
}

void CTandorSocket::ReportClose() {
  Set(m_running, 0);
  if (ITandorSocketCallback* callback = m_callback) callback->OnClose(this);
}

HRESULT CTandorSocket::Start(ITandorSocketCallback* callback, bool withReceiver) {
  EnterCriticalSection(&m_stateLock);
  m_callback = callback;
  HRESULT hr = S_OK;
  if (IsSet(m_failed)) {
    hr = E_FAIL;
  } else {
    Set(m_running, 1);
    ResetEvent(m_stopEvent);
    if (withReceiver && m_receiveThread == nullptr) {
      m_receiveThread = KqCreateThread(ReceiveThreadProc, this, &m_receiveThreadId);
      if (m_receiveThread == nullptr) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr) && m_sendThread == nullptr) {
      m_sendThread = KqCreateThread(SendThreadProc, this, &m_sendThreadId);
      if (m_sendThread == nullptr) hr = E_OUTOFMEMORY;
    }
  }
  LeaveCriticalSection(&m_stateLock);
  if (hr == E_OUTOFMEMORY) Stop();
  return hr;
}

// A thread cannot wait for itself: stopped from its own thread it is left to end on its own.
void CTandorSocket::StopThread(HANDLE& thread, DWORD threadId) {
  if (thread == nullptr) return;
  if (threadId != GetCurrentThreadId()) WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
}

void CTandorSocket::Stop() {
  Set(m_running, 0);
  m_callback = nullptr;
  EnterCriticalSection(&m_stateLock);
  if (m_stopEvent != nullptr) SetEvent(m_stopEvent);
  StopThread(m_sendThread, m_sendThreadId);
  StopThread(m_receiveThread, m_receiveThreadId);
  LeaveCriticalSection(&m_stateLock);
  EnterCriticalSection(&m_queueLock);
  m_queue.Drain();
  LeaveCriticalSection(&m_queueLock);
}

HRESULT CTandorSocket::IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) {
  AddRef();
  EnterCriticalSection(&m_ioControlLock);
  HRESULT hr = E_FAIL;
  if (m_handle != INVALID_HANDLE_VALUE) {
    DWORD returned = 0;
    const BOOL done = DeviceIoControl(m_handle, code, in, inSize, out, outSize, &returned, &m_ioControlRecord);
    if (done || GetLastError() == ERROR_IO_PENDING) {
      // A pending request owns `in` and `out` until the driver completes it: it is waited for,
      // and cancelled only when the channel stops.
      HANDLE waits[2] = {m_stopEvent, m_ioControlRecord.hEvent};
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0 + 1) CancelTransfer(&m_ioControlRecord);
      const BOOL completed = GetOverlappedResult(m_handle, &m_ioControlRecord, &returned, TRUE);
      hr = (woke == WAIT_OBJECT_0 + 1 && completed) ? S_OK : E_FAIL;
    }
  }
  LeaveCriticalSection(&m_ioControlLock);
  Release();
  return hr;
}

ULONG CTandorSocket::Send(const void* head, ULONG headSize, const void* data, ULONG dataSize, BOOL synchronous) {
  if (IsSet(m_failed) || !IsSet(m_running)) return 0;
  if (head == nullptr) headSize = 0;
  if (data == nullptr) dataSize = 0;
  const ULONG total = headSize + dataSize;
  if (total == 0) return 0;
  if (synchronous) {
    const DWORD timeoutMs = TransferTimeout() == INFINITE ? kSynchronousWriteLimitMs : TransferTimeout();
    ULONG count = 0;
    if (WaitForSingleObject(m_sendLock, timeoutMs) == WAIT_OBJECT_0) {
      count = WriteChunks(static_cast<const BYTE*>(head), headSize, timeoutMs);
      if (count == headSize) {
        const ULONG rest = WriteChunks(static_cast<const BYTE*>(data), dataSize, timeoutMs);
        count = rest == dataSize ? count + rest : 0;
      } else {
        count = 0;
      }
      ReleaseMutex(m_sendLock);
    }
    if (count != total) ReportClose();
    return count;
  }
  EnterCriticalSection(&m_queueLock);
  const bool queued = m_queue.Enqueue(head, headSize, data, dataSize);
  LeaveCriticalSection(&m_queueLock);
  if (!queued) return 0;
  SetEvent(m_queueEvent);
  return total;
}

ULONG CTandorSocket::Receive(void* buffer, ULONG size) {
  if (buffer == nullptr || size == 0 || IsSet(m_failed) || !IsSet(m_running)) return 0;
  EnterCriticalSection(&m_receiveLock);
  ULONG done = 0;
  BYTE* bytes = static_cast<BYTE*>(buffer);
  while (done < size) {
    const ULONG chunk = size - done < m_receiveChunk ? size - done : m_receiveChunk;
    if (ReadRaw(bytes + done, chunk, TransferTimeout()) != chunk) {
      done = 0;
      break;
    }
    done += chunk;
  }
  LeaveCriticalSection(&m_receiveLock);
  if (done != size) ReportClose();
  return done;
}

DWORD WINAPI CTandorSocket::ReceiveThreadProc(LPVOID self) {
  static_cast<CTandorSocket*>(self)->ReceiveThread();
  return 0;
}

DWORD WINAPI CTandorSocket::SendThreadProc(LPVOID self) {
  static_cast<CTandorSocket*>(self)->SendThread();
  return 0;
}

// The owner may drop its last reference from inside a callback: the thread holds one of its own
// across each call, and when that was the last it touches nothing of the object afterwards.
void CTandorSocket::ReceiveThread() {
  for (;;) {
    std::memset(m_receiveBuffer, 0, m_messageSize < 4 ? m_messageSize : 4);
    EnterCriticalSection(&m_receiveLock);
    const ULONG read = ReadRaw(m_receiveBuffer, m_messageSize, INFINITE);
    LeaveCriticalSection(&m_receiveLock);
    if (read != m_messageSize) return;
    ITandorSocketCallback* callback = m_callback;
    bool goOn = true;
    if (callback != nullptr) {
      AddRef();
      goOn = callback->OnReceive(this, m_receiveBuffer, m_messageSize) >= 0;
      if (Release() == 0) return;
    }
    if (!goOn || !IsSet(m_running) || IsSet(m_failed)) return;
  }
}

// One queued message written; false when the send thread is to end.
bool CTandorSocket::SendOneQueued() {
  EnterCriticalSection(&m_queueLock);
  TdapQueueElement* element = m_queue.Dequeue();
  LeaveCriticalSection(&m_queueLock);
  if (element == nullptr) {
    HANDLE waits[2] = {m_stopEvent, m_queueEvent};
    return WaitForMultipleObjects(2, waits, FALSE, kSendThreadPollMs) != WAIT_OBJECT_0 && IsSet(m_running);
  }
  WaitForSingleObject(m_sendLock, INFINITE);
  const ULONG written = WriteChunks(element->buffer, element->length, TransferTimeout());
  ReleaseMutex(m_sendLock);
  const bool whole = written == element->length;
  EnterCriticalSection(&m_queueLock);
  m_queue.Recycle(element);
  LeaveCriticalSection(&m_queueLock);
  // A write cut short by Stop is no failure of the channel.
  if (!whole && IsSet(m_running)) {
    AddRef();
    ReportClose();
    if (Release() == 0) return false;
  }
  return IsSet(m_running);
}

void CTandorSocket::SendThread() {
  while (SendOneQueued() && !IsSet(m_failed)) {
  }
}

}  // namespace

HRESULT CreateTandorSocket(ITandorSocket** out, void*, const WCHAR* devicePath, const WCHAR* subPath,
                           void* receiveBuffer, ULONG receiveChunk, ULONG sendChunk, ULONG messageSize) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorSocket(), IID_ITandorSocket, reinterpret_cast<void**>(out),
                        [&](CTandorSocket* socket) {
                          return socket->Init(devicePath, subPath, receiveBuffer, receiveChunk, sendChunk, messageSize);
                        });
}
